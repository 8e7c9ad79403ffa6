// Auto-connect's gates and retries, the resume re-arm and reconnect after a
// drop, on a hand-moved clock.
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "tests/app/core/home/coordinator_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql::test {
namespace {

using AutoConnect = CoordinatorTest;

std::vector<qint64> gaps(const std::vector<ScriptedVpnControl::Call>& calls) {
  std::vector<qint64> out;
  for (std::size_t i = 1; i < calls.size(); ++i) out.push_back(calls[i].atMs - calls[i - 1].atMs);
  return out;
}

TEST_F(AutoConnect, TransientErrorsRetryOnTheScheduleAndTheTwoFinalOnesLatch) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::vector<qint64> gaps;  // between the connects
    bool latched;
  };
  const std::vector<qint64> schedule{3000, 5000, 8000, 13000, 20000, 30000};
  const std::vector<Case> cases{
      {"timeout", std::make_exception_ptr(std::runtime_error("TimeoutException after 0:00:06")), schedule, false},
      {"no servers", std::make_exception_ptr(VpnNoServersInScope()), schedule, false},
      {"host refused the start", std::make_exception_ptr(PlatformError(QStringLiteral("START"), QStringLiteral("x"))),
       schedule, false},
      {"permission", std::make_exception_ptr(VpnPermissionDenied()), {}, true},
      {"owned by another slot", std::make_exception_ptr(VpnOwnedByOtherAccount("slot-b")), {}, true},
  };
  autoConnect(true);
  choose("srv-1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_.calls.clear();
    control_.connectFailures = {c.error};
    control_.repeatLastFailure = true;
    makeCoordinator();
    runFor(100'000);
    const auto connects = control_.callsOf("connect");
    EXPECT_EQ(gaps(connects), c.gaps);
    EXPECT_EQ(coordinator_->autoConnectDone(), c.latched);
    EXPECT_FALSE(coordinator_->autoConnectSucceeded());
    EXPECT_FALSE(coordinator_->autoConnectInFlight());
    coordinator_.reset();
  }
  const auto lines = autoConnectLines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), QStringLiteral("СДАЁМСЯ: разрешение VPN не выдано (VpnPermissionDenied)")),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      QStringLiteral("СДАЁМСЯ: VpnOwnedByOtherAccount(owner=slot-b) — туннель под другим аккаунтом; "
                                     "кандидат в корень")),
            lines.end());
}

TEST_F(AutoConnect, GatesBeforeTheConnect) {
  struct Case {
    const char* name;
    bool flag;
    std::optional<std::string> server;
    QString status;  // what the host reports before the page
    QString boot;
    int connects;
    bool latched;
    bool succeeded;
    QString lastLine;
  };
  const std::vector<Case> cases{
      {"switched off", false, "srv-1", "disconnected", "0\n", 0, false, false,
       "gate: тумблер «Автоподключение» выключен"},
      {"no server yet", true, std::nullopt, "disconnected", "0\n", 0, false, false,
       "gate: сервер ещё не выбран (defaultId=null) — ретрай позже"},
      {"boot profile", true, "srv-1", "disconnected", "1\nslot-a", 0, true, false,
       "gate: VPN до входа пользователя управляется системной службой"},
      {"already up", true, "srv-1", "connected", "0\n", 0, true, true,
       "итог: уже подключено (status=VpnState.connected, owner=null) — латчим"},
      {"coming up", true, "srv-1", "connecting", "0\n", 0, false, false,
       "ждём: подъём в процессе (status=connecting) — перепроверим"},
      {"down", true, "srv-1", "disconnected", "0\n", 1, true, true, "итог: старт туннеля инициирован — латчим успех"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_.calls.clear();
    host_.clearCalls();
    autoConnect(c.flag);
    choose(c.server);
    host_.answerValue(QStringLiteral("getBootVpn"), c.boot);
    hostReports(c.status, vpnStateFromWord(c.status));
    makeCoordinator();
    runFor(40'000);
    EXPECT_EQ(static_cast<int>(control_.callsOf("connect").size()), c.connects);
    EXPECT_EQ(coordinator_->autoConnectDone(), c.latched);
    EXPECT_EQ(coordinator_->autoConnectSucceeded(), c.succeeded);
    const auto lines = autoConnectLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastLine);
    coordinator_.reset();
  }
}

TEST_F(AutoConnect, ChoosingTheFirstServerStartsAnAttemptAtOnce) {
  autoConnect(true);
  makeCoordinator();
  runFor(40'000);
  EXPECT_TRUE(control_.callsOf("connect").empty());
  choose("srv-1");
  runFor(250);
  EXPECT_EQ(control_.callsOf("connect").size(), 1u);
  EXPECT_TRUE(coordinator_->autoConnectSucceeded());
}

TEST_F(AutoConnect, ResumeReArmsAGivenUpAttemptAtMostOnceInFifteenSeconds) {
  autoConnect(true);
  choose("srv-1");
  // The host says the user stopped the tunnel: the watchdog does not re-arm
  // on its own, only the resume does.
  host_.answerValue(QStringLiteral("isUserStopped"), true);
  control_.connectFailures = {std::make_exception_ptr(VpnPermissionDenied())};
  control_.repeatLastFailure = true;
  makeCoordinator();
  runFor(1000);
  ASSERT_EQ(control_.callsOf("connect").size(), 1u);
  ASSERT_TRUE(coordinator_->autoConnectDone());

  struct Step {
    qint64 waitMs;  // before the resume
    std::size_t connects;
  };
  // A resume re-arms (connect 2); 10 s later it does not; 16 s after the
  // re-arm it does (connect 3); 14 s later again not.
  for (const Step& s : {Step{1000, 2}, Step{10'000, 2}, Step{6'000, 3}, Step{14'000, 3}}) {
    runFor(s.waitMs);
    appState_.resume();
    runFor(1000);
    EXPECT_EQ(control_.callsOf("connect").size(), s.connects) << "after " << s.waitMs;
  }
}

TEST_F(AutoConnect, AfterDisconnectNeitherTickNorResumeConnects) {
  autoConnect(true);
  choose("srv-1");
  control_.userStopped = true;
  makeCoordinator();
  runFor(1000);
  appState_.resume();
  runFor(125'000);
  appState_.resume();
  runFor(1000);
  EXPECT_TRUE(control_.callsOf("connect").empty());
  const auto lines = autoConnectLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), QStringLiteral("gate: «Отключить» нажато в ЭТОМ запуске — не поднимаем"));
}

TEST_F(AutoConnect, TheWatchdogTickReArmsWhileTheTunnelIsDown) {
  autoConnect(true);
  choose("srv-1");
  makeCoordinator();
  runFor(1000);
  ASSERT_EQ(control_.callsOf("connect").size(), 1u);
  // Connected once, then the tunnel is down at the tick without a stop by
  // the user: a new attempt.
  runFor(120'000);
  EXPECT_EQ(control_.callsOf("connect").size(), 2u);
}

TEST_F(AutoConnect, ReconnectDelaysGrowToSixtySecondsAndStartAgainAfterAConnection) {
  autoConnect(false);
  choose("srv-1");
  makeCoordinator();
  runFor(500);
  hostReports(QStringLiteral("connected"), VpnState::connected);

  // Each drop: the time from the drop to the reconnect.
  auto dropAndMeasure = [&]() -> qint64 {
    hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
    const qint64 droppedAt = clock_.nowMs();
    const std::size_t before = control_.callsOf("connect(quiet)").size();
    for (int i = 0; i < 400 && control_.callsOf("connect(quiet)").size() == before; ++i) runFor(250);
    const auto after = control_.callsOf("connect(quiet)");
    if (after.size() != before + 1) return -1;
    const qint64 delay = after.back().atMs - droppedAt;
    // The attempt comes up and fails again.
    hostReports(QStringLiteral("connecting"), VpnState::connecting);
    return delay;
  };
  std::vector<qint64> delays;
  for (int i = 0; i < 5; ++i) delays.push_back(dropAndMeasure());
  EXPECT_EQ(delays, (std::vector<qint64>{5000, 10000, 30000, 60000, 60000}));
  hostReports(QStringLiteral("connected"), VpnState::connected);
  EXPECT_EQ(dropAndMeasure(), 5000);
}

TEST_F(AutoConnect, NoReconnectForDirectRoutingOrAfterAStop) {
  struct Case {
    const char* name;
    std::optional<std::string> server;
    bool stopRequested;
  };
  autoConnect(false);
  for (const Case& c : {Case{"direct", "__direct__", false}, Case{"stopped by the user", "srv-1", true}}) {
    SCOPED_TRACE(c.name);
    control_.calls.clear();
    choose(c.server);
    control_.stopped = c.stopRequested;
    makeCoordinator();
    runFor(500);
    hostReports(QStringLiteral("connected"), VpnState::connected);
    hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
    runFor(70'000);
    EXPECT_TRUE(control_.callsOf("connect").empty());
    EXPECT_TRUE(control_.callsOf("reconnectAvoiding").empty());
    coordinator_.reset();
  }
}

TEST_F(AutoConnect, AutomaticChoiceReconnectsAvoidingTheLastPick) {
  autoConnect(false);
  choose("__group__:Europe");
  control_.lastAuto = "srv-7";
  makeCoordinator();
  runFor(500);
  hostReports(QStringLiteral("connected"), VpnState::connected);
  hostReports(QStringLiteral("error"), VpnState::error);
  runFor(5000);
  EXPECT_EQ(control_.callsOf("reconnectAvoiding").size(), 1u);
  EXPECT_EQ(control_.callsOf("reconnectAvoiding").front().what, "reconnectAvoiding(srv-7,Europe)");
}

TEST_F(AutoConnect, FirstConnectionTurnsLaunchAtBootOnOnce) {
  autoConnect(false);
  choose("srv-1");
  makeCoordinator();
  runFor(500);
  hostReports(QStringLiteral("connected"), VpnState::connected);
  runFor(500);
  // Two preferences writes, finished on another thread.
  EXPECT_TRUE(spinUntil([&] { return session().settings().launchOnBoot().value(); }, 10000));
  EXPECT_EQ(stored("quilvpn.app.autostart_seeded.v1"), "true");
  // Turned off later by the user: the next connection leaves it off.
  ql::test::waitFor(session().settings().launchOnBoot().set(false));
  hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
  hostReports(QStringLiteral("connected"), VpnState::connected);
  runFor(500);
  EXPECT_FALSE(session().settings().launchOnBoot().value());
}

}  // namespace
}  // namespace ql::test
