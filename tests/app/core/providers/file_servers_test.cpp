// The state container's file servers: the first account's server started
// from the running program answers a browser on this machine with the
// slot's credentials.
#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "platform/network_interfaces.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/support/free_port.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace ql {
namespace {

using test::ContainerTest;

class FileServersTest : public ContainerTest {
 protected:
  FileServersTest() {
    QDir().mkpath(dir_.filePath("support"));
    QDir().mkpath(dir_.filePath("root/plans-4711"));
    QFile f(dir_.filePath("root/plans-4711/hello.txt"));
    if (f.open(QIODevice::WriteOnly)) f.write("hello\n");
    port_ = test::freeLoopbackPort();
    (void)prefs_->setInt("fs_base_port", port_);
    (void)prefs_->setString("fs_listen_address", "127.0.0.1");
    // The first start switches remote access on: its agent reaches nothing
    // but a loopback port that refuses.
    (void)prefs_->setString("fs_default_relay", "127.0.0.1:" + std::to_string(test::freeLoopbackPort()));
  }
  ~FileServersTest() override {
    // Work the controllers started without waiting ends before they go.
    test::spinUntil([this] {
      for (auto* c : container().files().fileServers().made()) {
        if (static_cast<FileServerController*>(c)->detachedInFlight() > 0) return false;
      }
      return true;
    });
    test::waitFor(flushTask());
  }
  AppContainerOptions options() {
    AppContainerOptions o = ContainerTest::options();
    o.files.interfaces = &interfaces_;
    o.files.supportDir = dir_.filePath("support");
    return o;
  }
  AppContainer& container() {
    if (!container_) container_ = std::make_unique<AppContainer>(options());
    return *container_;
  }
  // Runs a program to its end while the event loop serves; its output.
  static QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    test::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 90000);
    return p.readAllStandardOutput();
  }

  FixedNetworkInterfaceList interfaces_{{{"eth0", true, false, true, {{"192.168.7.20", 24}}}}};
  int port_ = 0;
};

TEST_F(FileServersTest, TheFirstAccountsServerServesItsPageToABrowserWithTheSlotsCredentials) {
  AppContainer& c = container();
  FileServerControl& fs = c.files().fileServers().active();
  EXPECT_EQ(&fs, &c.files().fileServers().controller(AccountSlots(c.settings().settingsStore()).getOrCreateClientId()));
  test::waitFor(fs.setRoot(dir_.filePath("root").toStdString()));
  // What start-up does: the autostart brings the active slot up.
  test::waitFor(c.files().slotAutostart().ensureStarted());
  const FileServerState& s = c.files().fileServers().activeState().get();
  ASSERT_TRUE(s.running) << s.error.value_or("");
  EXPECT_EQ(s.boundPort, port_);
  EXPECT_EQ(s.lanUrls, (std::vector<std::string>{"http://192.168.7.20:" + std::to_string(port_)}));
  const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(port_);
  const QString user = QString::fromStdString(s.config.username);
  const QString password = QString::fromStdString(s.config.password);

  const QByteArray page = run("curl", {"-s", "-u", user + ":" + password, "-H", "Accept: text/html", origin});
  EXPECT_TRUE(page.contains("<title>")) << page.left(200).toStdString();
  EXPECT_EQ(run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", origin}), "401");
  EXPECT_EQ(run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", user + ":wrong", origin}), "401");

  if (!QFileInfo::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium here";
  // A browser on this machine: the page loads and its script lists the folder.
  QString withCredentials = origin;
  withCredentials.replace("http://", "http://" + user + ":" + password + "@");
  const QByteArray dom = run("/usr/bin/chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                                   "--disable-background-networking", "--disable-component-update",
                                                   "--disable-sync", "--user-data-dir=" + dir_.filePath("chromium"),
                                                   "--virtual-time-budget=5000", "--dump-dom", withCredentials});
  EXPECT_TRUE(dom.contains("<title>Quillon Link")) << dom.left(300).toStdString();
  EXPECT_TRUE(dom.contains("plans-4711")) << dom.left(300).toStdString();
}

}  // namespace
}  // namespace ql
