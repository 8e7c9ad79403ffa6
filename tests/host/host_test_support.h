#pragma once
// Shared by the host tests: one application object for the test program (the
// host's own, handing exceptions from event handlers to the application's
// hook as the real host does), an event
// pump that waits for a condition, and a private environment (log, config and
// runtime folders) per test.

#include "app/app.h"
#include "host/application/host_application.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/run_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ql::host::test {

using ql::helper::test::readFile;
using ql::helper::test::TempDir;
using ql::helper::test::writeFile;

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "test_host";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new HostApplication(argc, argv, &ql::reportUiFailure);
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// Runs the event loop until `pred` holds or the limit passes.
template <typename Pred>
bool pumpUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Where the host tests leave pictures of what they checked, for a person to
// look at: <build>/test-artifacts/host/<name>.
inline std::string artifactPath(const std::string& name) {
  const auto dir = std::filesystem::path(ql::test::binDir()).parent_path() / "test-artifacts" / "host";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Points the host's per-user folders into a fresh temporary folder.
class PrivateHome {
 public:
  PrivateHome() {
    for (const char* sub : {"log", "config", "runtime", "state"}) {
      std::filesystem::create_directories(tmp.file(sub));
    }
    std::filesystem::permissions(tmp.file("runtime"), std::filesystem::perms::owner_all);
    ::setenv("QUILVPN_LOG_DIR", tmp.file("log").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", tmp.file("runtime").c_str(), 1);
    ::setenv("XDG_STATE_HOME", tmp.file("state").c_str(), 1);
    // The default level of ui.log unless a test asks for the routine lines.
    ::unsetenv("QUILVPN_UI_LOG_LEVEL");
    // After the folders: an application made without XDG_RUNTIME_DIR makes
    // a runtime folder of its own in the shared temporary folder.
    qtApp();
  }
  std::string logText() const { return readFile(tmp.file("log/ui.log")); }
  TempDir tmp;
};

}  // namespace ql::host::test
