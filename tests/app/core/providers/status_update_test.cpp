#include "app/core/accounts/account_slots.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/providers/container_fixture.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ContainerTest;

UpdateInfo release(const char* version, std::optional<QString> sha = QString("ab12cd")) {
  UpdateInfo info;
  info.versionName = version;
  info.url = "https://updates.invalid/setup.exe";
  info.sha256 = std::move(sha);
  return info;
}

class UpdateCheckHolder : public ContainerTest {
 protected:
  void runningVersion(const char* v) {
    host_.answerValue("appVersion", QVariantMap{{"versionName", v}, {"versionCode", 1}});
  }
  void autoUpdate(bool on) { test::waitFor(container().settings().appSettings().setAutoUpdateEnabled(on)); }
  UpdateCheck check() {
    auto& cell = container().updates().updateCheck();
    cell.invalidate();
    return test::waitFor(cell.read());
  }
};

TEST_F(UpdateCheckHolder, TheSameOrAnOlderVersionIsNoUpdate) {
  runningVersion("2.2.77");
  for (const char* offered : {"2.2.77", "2.2.76", "2.2.77.0"}) {
    updates_.latest = release(offered);
    EXPECT_EQ(check(), UpdateCheck{}) << offered;
  }
  updates_.latest.reset();  // no manifest could be read
  EXPECT_EQ(check(), UpdateCheck{});
  EXPECT_TRUE(installs_.empty());
}

TEST_F(UpdateCheckHolder, ANewerVersionIsInstalledAutomaticallyOncePerVersion) {
  runningVersion("2.2.77");
  autoUpdate(true);
  updates_.latest = release("2.2.78");
  const UpdateCheck first = check();
  EXPECT_TRUE(first.available);
  EXPECT_EQ(first.info, release("2.2.78"));
  ASSERT_TRUE(test::spinUntil([&] { return installs_.size() == 1; }));
  EXPECT_EQ(stored("quilvpn.app.notified_update_version.v1"), "\"2.2.78\"");

  const UpdateCheck second = check();
  EXPECT_TRUE(second.available);
  test::spinTurns(5);
  EXPECT_EQ(installs_, std::vector<std::string>{"2.2.78"});

  updates_.latest = release("2.2.79");
  check();
  ASSERT_TRUE(test::spinUntil([&] { return installs_.size() == 2; }));
  EXPECT_EQ(installs_.back(), "2.2.79");
}

TEST_F(UpdateCheckHolder, WithoutAutomaticUpdatesTheReleaseIsOnlyOffered) {
  runningVersion("1.0.0");
  autoUpdate(false);
  updates_.latest = release("1.1.0");
  EXPECT_TRUE(check().available);
  test::spinTurns(5);
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(stored("quilvpn.app.notified_update_version.v1"), "absent");
}

TEST_F(UpdateCheckHolder, AReleaseWithoutAnInstallerHashIsNeverInstalledUnattended) {
  runningVersion("1.0.0");
  autoUpdate(true);
  for (std::optional<QString> sha :
       {std::optional<QString>(), std::optional<QString>(QString("")), std::optional<QString>(QString("  "))}) {
    updates_.latest = release("1.1.0", sha);
    EXPECT_TRUE(check().available);  // still offered
  }
  test::spinTurns(5);
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(stored("quilvpn.app.notified_update_version.v1"), "absent");
  ASSERT_FALSE(container().core().errorLog().entries().empty());
  EXPECT_NE(container().core().errorLog().entries().back().message.find("SHA-256"), std::string::npos);
}

TEST_F(UpdateCheckHolder, TheBetaSettingReachesTheManifestReader) {
  runningVersion("1.0.0");
  test::waitFor(container().settings().appSettings().setBetaChannel(true));
  check();
  EXPECT_TRUE(updates_.lastBeta);
}

TEST_F(UpdateCheckHolder, TheRecheckRunsTheWholeCheckEveryThreeHoursFromStart) {
  runningVersion("1.0.0");
  autoUpdate(true);
  updates_.latest = release("1.0.0");
  auto& recheck = container().updates().updateRecheck();
  recheck.start();
  timers_.advance(10'800'000 - 1);
  EXPECT_EQ(updates_.fetches, 0);  // no check at start
  timers_.advance(1);
  ASSERT_TRUE(test::spinUntil([&] { return updates_.fetches == 1 && !recheck.isRunning(); }));
  updates_.latest = release("1.0.1");
  timers_.advance(10'800'000);
  ASSERT_TRUE(test::spinUntil([&] { return installs_.size() == 1 && !recheck.isRunning(); }));
  EXPECT_EQ(updates_.fetches, 2);
  timers_.advance(10'800'000);
  ASSERT_TRUE(test::spinUntil([&] { return updates_.fetches == 3 && !recheck.isRunning(); }));
  EXPECT_EQ(installs_.size(), 1u);  // once per version
}

TEST_F(UpdateCheckHolder, TheDefaultHandOffReportsItsFailureToTheErrorLog) {
  // A loopback port nobody listens on: the download is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  AppContainerOptions o = options();
  o.installUpdate = nullptr;
  o.updateSettings.downloadFolder = dir_.path();
  container_ = std::make_unique<AppContainer>(o);
  runningVersion("1.0.0");
  autoUpdate(true);
  UpdateInfo offered = release("1.0.1");
  offered.url = QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(port);
  updates_.latest = offered;
  EXPECT_TRUE(check().available);
  ASSERT_TRUE(test::spinUntil([&] { return !container().core().errorLog().entries().empty(); }));
  const auto& entry = container().core().errorLog().entries().back();
  EXPECT_EQ(entry.what, "automatic update to 1.0.1");
  EXPECT_EQ(entry.message.rfind("Ошибка загрузки обновления: ", 0), 0u) << entry.message;
  EXPECT_EQ(host_.count("applyUpdate"), 0);
}

class VpnStatusHolder : public ContainerTest {};

std::vector<std::string> readyStates(const std::vector<AsyncValue<VpnState>>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) {
    if (s.isReady()) out.emplace_back(vpnStateName(*s.value));
  }
  return out;
}

TEST_F(VpnStatusHolder, TheBootProfilesOwnerIsRecordedBeforeTheStateIsPublished) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  host_.answerValue("getStatus", QString("disconnected"));
  host_.hold("getBootVpn");
  auto& c = container();
  std::vector<AsyncValue<VpnState>> seen;
  auto sub = c.vpn().vpnStatus().subscribe([&](const auto&, const auto& s) { seen.push_back(s); });
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(host_.count("getBootVpn"), 0);  // disconnected: no host call

  host_.pushStatus(QString("connected"));
  host_.pushStatus(QString("error"));
  ASSERT_TRUE(test::spinUntil([&] { return host_.waiting("getBootVpn") == 1; }));
  EXPECT_EQ(seen.size(), 1u);  // the error waits for the connected state
  host_.release("getBootVpn", HostOutcome::ok(QString("1\nslot-b")));
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(readyStates(seen), (std::vector<std::string>{"disconnected", "connected", "error"}));
  EXPECT_EQ(AccountSlots(c.settings().settingsStore()).getVpnOwnerSlot(), "slot-b");
}

TEST_F(VpnStatusHolder, NothingIsRecordedWhenTheProfileIsOffOrTheQueryFails) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  host_.answerValue("getStatus", QString("connecting"));
  host_.answerOnce("getBootVpn", HostOutcome::ok(QString("0\nslot-b")));
  host_.answerOnce("getBootVpn", HostOutcome::error("boot_vpn_failed"));
  host_.answerOnce("getBootVpn", HostOutcome::ok(QString("1")));
  auto& c = container();
  std::vector<AsyncValue<VpnState>> seen;
  auto sub = c.vpn().vpnStatus().subscribe([&](const auto&, const auto& s) { seen.push_back(s); });
  // The first query's answer counts only before the first event.
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 1; }));
  host_.pushStatus(QString("connected"));
  host_.pushStatus(QString("connected"));
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(readyStates(seen), (std::vector<std::string>{"connecting", "connected", "connected"}));
  EXPECT_EQ(AccountSlots(c.settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
  EXPECT_EQ(host_.count("getStatus"), 1);  // one subscription for the container's life
  c.vpn().vpnStatus();
  EXPECT_EQ(host_.statusListeners(), 1);
}

TEST_F(VpnStatusHolder, TheBootProfileHoldersFailureIsTheHostsError) {
  host_.answer("getBootVpn", HostOutcome::error("boot_vpn_failed", "VPN boot option failed"));
  EXPECT_THROW(test::waitFor(container().vpn().bootVpn().read()), PlatformError);
  host_.answerValue("getBootVpn", QString("1\nslot-x"));
  container().vpn().bootVpn().invalidate();
  EXPECT_EQ(test::waitFor(container().vpn().bootVpn().read()), (BootVpnProfile{true, QString("slot-x")}));
}

TEST_F(VpnStatusHolder, SettableFlagsStartFalseAndAlwaysOnIsTrueWithoutAHostCall) {
  auto& c = container();
  EXPECT_FALSE(c.vpn().vpnBusy().get());
  EXPECT_FALSE(c.vpn().bootVpnBusy().get());
  EXPECT_FALSE(c.vpn().vpnStartupAutoconnectPending().get());
  EXPECT_FALSE(c.vpn().vpnStartupAutoconnectSucceeded().get());
  EXPECT_TRUE(test::waitFor(c.vpn().alwaysOnEnabled().read()));
  EXPECT_TRUE(host_.calls().empty());
}

class FileBrowserHolders : public ContainerTest {};

TEST_F(FileBrowserHolders, ShowHiddenFilesStartsFromThePreferenceAndIsStoredBeforePublished) {
  (void)prefs_->setBool("fb_show_hidden", true);
  auto& c = container();
  EXPECT_TRUE(c.files().showHiddenFiles().get());
  std::vector<std::string> order;
  auto sub = c.files().showHiddenFiles().subscribe([&](bool, bool v) {
    order.push_back(std::string("published ") + (v ? "true" : "false") + " stored " + stored("fb_show_hidden"));
  });
  test::waitFor(c.files().setShowHiddenFiles(false));
  EXPECT_EQ(order, std::vector<std::string>{"published false stored false"});
}

TEST_F(FileBrowserHolders, TheBackHandlerSlotStartsEmpty) {
  auto& slot = container().appBackHandler();
  EXPECT_FALSE(slot.handler);
  slot.handler = [] { return true; };
  EXPECT_TRUE(container().appBackHandler().handler());
}

TEST(ContainerWithoutPreferences, ReadingTheStoreIsAProgrammingError) {
  AppContainer c{AppContainerOptions{}};
  EXPECT_THROW(c.settings().sharedPreferences(), std::logic_error);
  EXPECT_THROW(c.settings().settingsStore(), std::logic_error);
  EXPECT_THROW(c.core().vpnPlatformChannel(), std::logic_error);
}

}  // namespace
}  // namespace ql
