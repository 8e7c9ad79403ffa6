// relaunch_host: the desktop host (single-instance guard, main window,
// teardown) with a stand-in application root that installs the error
// reporter and asks AppRestarter for a restart as soon as it runs. Each
// process appends what happened to the file named by QL_RELAUNCH_EVENTS:
// "start <pid>", "restart <pid> true|false", "teardown <pid>". A host that
// is restarting holds its teardown until the new host has started (at most
// 10 s): a slow teardown, during which the new host must already find the
// single-instance guard free.
#include "app/app.h"
#include "app/core/diagnostics/app_restarter.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/state/detached.h"
#include "host/application/host_main.h"

#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void event(const std::string& what, const std::string& detail = {}) {
  const char* path = std::getenv("QL_RELAUNCH_EVENTS");
  if (path == nullptr) return;
  std::ofstream(path, std::ios::app) << what << " " << ::getpid() << (detail.empty() ? "" : " " + detail) << "\n";
}

bool gRestarting = false;

bool anotherHostStarted() {
  const char* path = std::getenv("QL_RELAUNCH_EVENTS");
  std::ifstream in(path != nullptr ? path : "");
  const std::string mine = " " + std::to_string(::getpid());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("start ", 0) == 0 && line.substr(5) != mine) return true;
  }
  return false;
}

void teardown() {
  for (int i = 0; gRestarting && i < 1000 && !anotherHostStarted(); ++i) ::usleep(10'000);
  event("teardown");
}

QCoro::Task<void> restartAtOnce(ql::ErrorReporter* reporter, ql::AppRestarter* restarter) {
  co_await reporter->install(nullptr, nullptr);
  const bool restarting = co_await restarter->restart(QStringLiteral("relaunch test"));
  gRestarting = restarting;
  event("restart", restarting ? "true" : "false");
}

QWidget* standInRoot(ql::HostChannels& host) {
  auto* root = new QWidget;
  root->setObjectName("appRoot");
  auto* reporter = new ql::ErrorReporter(root);
  auto* restarter = new ql::AppRestarter(*reporter, host.relaunch, ql::SystemClock::instance(), root);
  event("start");
  QObject::connect(root, &QObject::destroyed, &teardown);
  ql::runDetached(restartAtOnce(reporter, restarter), "restart");
  return root;
}

}  // namespace

int main(int argc, char** argv) { return ql::host::HostMain(argc, argv, &standInRoot, &ql::reportUiFailure); }
