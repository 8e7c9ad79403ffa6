// The connection attempt before any screen, on a hand-moved clock: what it
// asks the host, how the start-up flags end, and when it gives up.
#include "app/core/session/startup_autoconnect.h"

#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/app/core/vpn_control/controller_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

const QString kNoServerLine = QStringLiteral("startup: defaultServerId=null; повторю проверку без UI");
const QString kPermissionLine = QStringLiteral("startup: VPN-разрешение ожидает действия пользователя");
const QString kNotConfirmedLine = QStringLiteral("startup: VPN не подтвердил connecting; повторю попытку");
const QString kBootLine = QStringLiteral("startup: системная boot-служба уже управляет VPN");

class StartupAutoconnectTest : public ControllerTest {
 protected:
  StartupAutoconnectTest() {
    host_.answerValue(QStringLiteral("getBootVpn"), QStringLiteral("0\n"));
    host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("disconnected"));
    host_.sendOnListen(QStringLiteral("disconnected"));
  }
  ~StartupAutoconnectTest() override {
    // The loop ends before the controller goes.
    if (autoconnect_) {
      spinUntil([&] {
        timers_.advance(1000);
        return !autoconnect_->running();
      });
    }
    autoconnect_.reset();
  }

  void autoConnectOn(bool on) { wait(container().settings().settingsStore().set(settings::kAutoConnectOnLaunch, on)); }
  void withServer() {
    storeServers({vless("srv-1", "198.51.100.7")});
    choose("srv-1");
  }
  StartupAutoconnect& autoconnect() {
    if (!autoconnect_) autoconnect_ = std::make_unique<StartupAutoconnect>(controller(), container().vpn(), timers_);
    return *autoconnect_;
  }
  // Lets the loop run while the clock moves `ms` in small steps; each step
  // also lets a little real time pass for the preferences' writes, which
  // finish on another thread.
  void runFor(qint64 ms) {
    for (qint64 t = 0; t < ms; t += 250) {
      settle();
      timers_.advance(std::min<qint64>(250, ms - t));
    }
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      waitFor(sleepMs(1));
      spinTurns(3);
    }
  }
  std::vector<QString> logLines() const {
    std::vector<QString> lines;
    for (const auto& c : host_.callsOf(QStringLiteral("appLog"))) {
      EXPECT_EQ(c.args.value("tag").toString(), "AutoConnect");
      lines.push_back(c.args.value("msg").toString());
    }
    return lines;
  }
  // A connect prepares its configuration on other threads: waits (in real
  // time, the clock stands) until the host has been asked to start `n`
  // times.
  bool connectCallsReach(std::size_t n) {
    return spinUntil([&] { return starts().size() >= n; }, 10000) && starts().size() == n;
  }
  bool pending() { return container().vpn().vpnStartupAutoconnectPending().get(); }
  bool succeeded() { return container().vpn().vpnStartupAutoconnectSucceeded().get(); }

  std::unique_ptr<StartupAutoconnect> autoconnect_;
};

TEST_F(StartupAutoconnectTest, AccountWithoutTheFlagAsksTheHostNothing) {
  autoConnectOn(false);
  withServer();
  host_.clearCalls();
  autoconnect().start();
  runFor(5000);
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_FALSE(pending());
  EXPECT_FALSE(succeeded());
}

TEST_F(StartupAutoconnectTest, BootProfileRunningTheTunnelCountsAsSuccess) {
  autoConnectOn(true);
  withServer();
  host_.answerValue(QStringLiteral("getBootVpn"), QStringLiteral("1\nslot-b"));
  autoconnect().start();
  EXPECT_TRUE(pending());
  runFor(1000);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(host_.count(QStringLiteral("prepare")), 0);
  EXPECT_EQ(logLines(), std::vector<QString>{kBootLine});
}

TEST_F(StartupAutoconnectTest, TunnelAlreadyComingUpCountsAsSuccessAtOnce) {
  autoConnectOn(true);
  withServer();
  host_.sendOnListen(QStringLiteral("connecting"));
  autoconnect().start();
  runFor(500);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(host_.count(QStringLiteral("startVpn")), 0);
}

TEST_F(StartupAutoconnectTest, WithoutAServerItTriesEightTimesUntil139Seconds) {
  autoConnectOn(true);
  autoconnect().start();
  runFor(138'500);
  EXPECT_TRUE(pending());
  EXPECT_EQ(logLines().size(), 7u);
  runFor(1000);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(logLines(), std::vector<QString>(8, kNoServerLine));
  EXPECT_EQ(host_.count(QStringLiteral("prepare")), 0);
  // Nothing more afterwards.
  runFor(120'000);
  EXPECT_EQ(logLines().size(), 8u);
}

TEST_F(StartupAutoconnectTest, PermissionRefusalEndsTheLoop) {
  autoConnectOn(true);
  withServer();
  host_.answerValue(QStringLiteral("prepare"), false);
  autoconnect().start();
  runFor(1000);
  spinUntil([&] { return !pending(); }, 10000);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(logLines(), std::vector<QString>{kPermissionLine});
  runFor(150'000);
  EXPECT_EQ(host_.count(QStringLiteral("prepare")), 1);
}

TEST_F(StartupAutoconnectTest, AConnectThatNeverComesUpIsRepeatedAfterTheNextDelay) {
  autoConnectOn(true);
  withServer();
  autoconnect().start();
  runFor(1000);
  ASSERT_TRUE(connectCallsReach(1));
  EXPECT_EQ(starts()[0].args.value("ownerSlot").toString(), "slot-a");
  // Six polls two seconds apart, then the wait of 3 s before attempt two.
  runFor(11'000);
  EXPECT_EQ(starts().size(), 1u);
  runFor(1'500);
  EXPECT_EQ(logLines(), std::vector<QString>{kNotConfirmedLine});
  runFor(3'000);
  EXPECT_TRUE(connectCallsReach(2));
  // From the second attempt on, the host is asked whether the user stopped.
  EXPECT_EQ(host_.count(QStringLiteral("isUserStopped")), 1);
  EXPECT_TRUE(pending());

  // The tunnel comes up: the next poll ends it with success.
  host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("connected"));
  runFor(2'500);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(succeeded());
  runFor(100'000);
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(StartupAutoconnectTest, UserStopOrFlagOffEndsItBeforeTheNextAttempt) {
  autoConnectOn(true);
  autoconnect().start();
  runFor(1000);
  EXPECT_TRUE(pending());
  autoConnectOn(false);
  runFor(3'500);
  EXPECT_FALSE(pending());
  EXPECT_EQ(logLines().size(), 1u);
}

}  // namespace
}  // namespace ql::test
