// The coordinator's ticks, first-frame and resume duties, and its end with
// the page, on a hand-moved clock.
#include "tests/app/core/home/coordinator_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace ql::test {
namespace {

using Lifecycle = CoordinatorTest;

TEST_F(Lifecycle, TicksComeFiveAndHundredTwentySecondsAfterCreation) {
  autoConnect(false);
  choose("__auto__");
  hostReports(QStringLiteral("connected"), VpnState::connected);
  makeCoordinator();
  runFor(14'000);
  // The first frame sees the tunnel up and probes after the 3 s wait; then
  // each 5 s tick starts one more probe 3 s after it.
  std::vector<qint64> asked;
  for (qint64 at : checks_.internetAsked) asked.push_back(since(at));
  EXPECT_EQ(asked, (std::vector<qint64>{3'000, 8'000, 13'000}));

  // The slot autostart is kicked by the first frame and then by every
  // 120-second tick.
  EXPECT_EQ(autostart_.kickCalls, 1);
  runFor(119'750 - 14'000);
  EXPECT_EQ(autostart_.kickCalls, 1);
  runFor(250);
  EXPECT_EQ(autostart_.kickCalls, 2);
  runFor(120'000);
  EXPECT_EQ(autostart_.kickCalls, 3);
}

TEST_F(Lifecycle, FirstFrameRunsTheDutiesInOrder) {
  autoConnect(false);
  std::vector<std::string> order;
  hooks_.consumeSharedItems = [&] { order.push_back("sharedItems"); };
  hooks_.maybeNotifySystemMessage = [&] { order.push_back("systemMessage"); };
  hooks_.maybeRegisterDevice = [&]() -> QCoro::Task<void> {
    order.push_back("register:" + std::to_string(host_.count(QStringLiteral("scheduleAutoUpdate"))));
    co_return;
  };
  hooks_.maybeFixLocalDeviceName = [&] { order.push_back("fixName"); };
  hooks_.syncManagedServers = [&]() -> QCoro::Task<void> {
    order.push_back("managed:" + std::to_string(autoConnectLines().size()));
    co_return;
  };
  hooks_.consumeOverlayAction = [&] { order.push_back("overlayAction"); };
  makeCoordinator();
  runFor(500);
  // The device registration comes after the four host settings, the
  // managed-server sync after auto-connect's attempt (its one log line).
  EXPECT_EQ(order, (std::vector<std::string>{"sharedItems", "systemMessage", "register:1", "fixName", "managed:1",
                                             "overlayAction"}));
  std::vector<QString> pushed;
  for (const auto& call : host_.calls()) {
    if (call.method == "setShowNotification" || call.method == "setLaunchOnBoot" ||
        call.method == "setLaunchMinimized" || call.method == "scheduleAutoUpdate") {
      const QVariant value = call.args.contains("value") ? call.args.value("value") : call.args.value("enabled");
      pushed.push_back(call.method + "=" + value.toString());
    }
  }
  EXPECT_EQ(pushed, (std::vector<QString>{"setShowNotification=true", "setLaunchOnBoot=false",
                                          "setLaunchMinimized=false", "scheduleAutoUpdate=false"}));
  EXPECT_EQ(autostart_.kickCalls, 1);
}

TEST_F(Lifecycle, ManagedServersArePingedOnlyWhileTheTunnelIsDown) {
  autoConnect(false);
  host_.answer(QStringLiteral("startVpn"), HostOutcome::ok());
  ql::test::waitFor(session().settings().serverRepository().load());
  ql::test::waitFor(session().settings().serverRepository().save(
      {vless("managed-7", "managed7.test"), vless("own-1", "own1.test"), vless("managed-9", "managed9.test")}));
  measurer_.table = {{"managed7.test", 41}, {"managed9.test", std::nullopt}, {"own1.test", 12}};

  struct Case {
    QString status;
    VpnState state;
    std::vector<std::string> pinged;
    bool reported;
  };
  for (const Case& c : {Case{"connected", VpnState::connected, {}, false},
                        Case{"disconnected", VpnState::disconnected, {"managed7.test", "managed9.test"}, true}}) {
    SCOPED_TRACE(c.status.toStdString());
    measurer_.asked.clear();
    service_.clearRequests();
    hostReports(c.status, c.state);
    makeCoordinator();
    runFor(500);
    // Other duties reach the account service too: wait for the report
    // itself, not for any request.
    const auto pingReports = [&] {
      std::vector<QByteArray> out;
      for (const auto& r : service_.requests()) {
        if (r.path.endsWith(QStringLiteral("/app/servers/ping"))) out.push_back(r.body);
      }
      return out;
    };
    spinUntil([&] { return !c.reported || !pingReports().empty(); }, 10000);
    EXPECT_EQ(measurer_.asked, c.pinged);
    const std::vector<QByteArray> reports = pingReports();
    if (c.reported) {
      ASSERT_EQ(reports.size(), 1u);
      // Only what got a time.
      EXPECT_EQ(nlohmann::json::parse(reports[0].toStdString()),
                nlohmann::json::parse(R"({"pings":[{"id":7,"ms":41}]})"));
    } else {
      EXPECT_TRUE(reports.empty());
    }
    coordinator_.reset();
  }
}

TEST_F(Lifecycle, NothingReachesTheHostAfterThePageIsGone) {
  autoConnect(true);
  choose("srv-1");
  host_.hold(QStringLiteral("setLaunchOnBoot"));
  makeCoordinator();
  runFor(250);
  ASSERT_EQ(host_.waiting(QStringLiteral("setLaunchOnBoot")), 1);
  coordinator_.reset();
  host_.clearCalls();
  host_.release(QStringLiteral("setLaunchOnBoot"), HostOutcome::ok());
  // A drop would arm a reconnect, a tick would run the watchdog: none of it
  // may happen without the page.
  hostReports(QStringLiteral("connected"), VpnState::connected);
  hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
  runFor(250'000);
  std::vector<QString> methods;
  for (const auto& call : host_.calls()) {
    // The container itself reads the boot profile's owner with each
    // connected state.
    if (call.method != "getBootVpn") methods.push_back(call.method);
  }
  EXPECT_EQ(methods, std::vector<QString>{}) << "calls after the page went";
  EXPECT_TRUE(control_.calls.empty());
  EXPECT_EQ(autostart_.kickCalls, 0);
}

TEST_F(Lifecycle, OtherSlotsWithAnAccountGetItAndASyncPass) {
  autoConnect(false);
  // Only the slots with a signed-in account are bound; the active slot is
  // left to its own holder.
  seedSlots({"slot-a", "slot-b", "slot-c"}, "slot-a");
  service_.store().addAccount("b@example.test", "pw-b");
  for (const auto& [clientId, number] : {std::pair{"slot-b", 5}, std::pair{"other", 8}}) {
    fake::StoredDevice& device = service_.store().ensureDevice(QString::fromUtf8(clientId));
    device.accountEmail = QStringLiteral("b@example.test");
    device.id = number;
  }
  makeCoordinator();
  runFor(250);
  spinUntil([&] { return server("slot-b") && server("slot-b")->count("syncWithDevices") > 0; }, 10000);
  ASSERT_NE(server("slot-b"), nullptr);
  EXPECT_EQ(server("slot-b")->count("applyAccountToFileServer"), 1);
  const auto sync = server("slot-b")->callsOf("syncWithDevices");
  ASSERT_EQ(sync.size(), 1u);
  std::set<std::string> peers(sync[0].args.begin(), sync[0].args.end());
  EXPECT_EQ(peers, (std::set<std::string>{"d5", "d8", "unforced"}));
  EXPECT_EQ(server("slot-c"), nullptr);
}

}  // namespace
}  // namespace ql::test
