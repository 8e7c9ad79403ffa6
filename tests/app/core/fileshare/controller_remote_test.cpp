// Remote access through the stand-in relay: the switch drives the slot's
// agent, the automatic switch-off, and the health tick's probe healing a
// device the relay cannot see, step by step (hand-moved clock).
#include "tests/app/core/fileshare/remote_fixture.h"

namespace ql {
namespace {

using test::RemoteControllerTest;

TEST_F(RemoteControllerTest, TheFirstStartSwitchesItOnOnceThenTheSwitchDrivesTheAgent) {
  (void)repo_->setFor(settings::kFsRemoteAutoOnce, "slot", false);  // a new slot
  FileServerController& c = makeBound(remoteOptions());
  test::waitFor(c.start());
  ASSERT_TRUE(c.state().running);
  // A slot's first start switches remote access on, once in its life.
  EXPECT_TRUE(c.state().config.remoteEnabled);
  EXPECT_TRUE(repo_->getFor(settings::kFsRemoteEnabled, "slot"));
  EXPECT_NE(c.mainAgent(), nullptr);
  EXPECT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));

  // Switched off by the user, it stays off across restarts.
  test::waitFor(c.setRemoteEnabled(false, true));
  test::waitFor(c.stop());
  test::waitFor(c.start());
  ASSERT_TRUE(c.state().running);
  EXPECT_FALSE(c.state().config.remoteEnabled);
  EXPECT_EQ(c.mainAgent(), nullptr);
  EXPECT_FALSE(c.state().remoteConnected);
  ASSERT_TRUE(test::spinUntil([&] { return !relayHas("gina", "d1"); }));
  EXPECT_EQ(visit("/fs/gina/d1/"), 502);

  test::waitFor(c.setRemoteEnabled(true, true));
  ASSERT_NE(c.mainAgent(), nullptr);
  EXPECT_TRUE(c.state().remoteConnected);
  ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));
  const auto agents = relay_->agents();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].name, "Gina PC");
  EXPECT_TRUE(agents[0].sync);
  // The visitor still needs the server's own password.
  EXPECT_EQ(visit("/fs/gina/d1/?json=1", {"-u", "owner:owner-pass"}), 200);
  EXPECT_EQ(visit("/fs/gina/d1/?json=1"), 401);
  EXPECT_TRUE(test::spinUntil([&] { return c.state().remoteRelayHost == relay_->endpoint().toStdString(); }));

  // Stopping the server takes the agent along; the next start brings it back.
  test::waitFor(c.stop());
  EXPECT_EQ(c.mainAgent(), nullptr);
  EXPECT_FALSE(c.state().remoteConnected);
  ASSERT_TRUE(test::spinUntil([&] { return !relayHas("gina", "d1"); }));
  test::waitFor(c.start());
  EXPECT_NE(c.mainAgent(), nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));

  test::waitFor(c.setRemoteEnabled(false, true));
  EXPECT_EQ(c.mainAgent(), nullptr);
  EXPECT_FALSE(c.state().remoteConnected);
  EXPECT_TRUE(test::spinUntil([&] { return !relayHas("gina", "d1"); }));
  EXPECT_EQ(visit("/fs/gina/d1/"), 502);
}

TEST_F(RemoteControllerTest, SwitchingOffClearsTheAutostartOnlyWhenTheUserDoesIt) {
  FileServerController& c = makeBound(remoteOptions());
  const struct {
    bool byUser;
    bool autostartAfter;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.byUser ? "by the user" : "not by the user");
    test::waitFor(repo_->setFor(settings::kRemoteAccessAutostart, "slot", true));
    test::waitFor(c.setRemoteEnabled(true, true));
    EXPECT_TRUE(repo_->getFor(settings::kRemoteAccessAutostart, "slot"));
    test::waitFor(c.setRemoteEnabled(false, k.byUser));
    EXPECT_EQ(repo_->getFor(settings::kRemoteAccessAutostart, "slot"), k.autostartAfter);
    EXPECT_FALSE(repo_->getFor(settings::kFsRemoteEnabled, "slot"));
  }
}

TEST_F(RemoteControllerTest, SwitchingOnWhileStoppedOnlyStoresTheSwitch) {
  FileServerController& c = makeBound(remoteOptions());
  test::waitFor(c.setRemoteEnabled(true, true));
  EXPECT_TRUE(repo_->getFor(settings::kFsRemoteEnabled, "slot"));
  EXPECT_EQ(c.mainAgent(), nullptr);
  EXPECT_FALSE(c.state().remoteConnected);
  test::spinTurns(10);
  EXPECT_EQ(relay_->agentAttempts(), 0);
  test::waitFor(c.start());
  EXPECT_NE(c.mainAgent(), nullptr);
  EXPECT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));
}

TEST_F(RemoteControllerTest, AutoOffCountsFromTheLatestStartOrChange) {
  FileServerController& c = makeBound(remoteOptions(true));
  test::waitFor(repo_->setFor(settings::kRemoteAccessAutostart, "slot", true));

  test::waitFor(c.setRemoteAutoOffMinutes(-5));
  EXPECT_EQ(c.state().config.remoteAutoOffMinutes, 0);
  EXPECT_EQ(prefs_->getInt("fs_remote_autooff_min"), 0);
  test::waitFor(c.setRemoteEnabled(true, true));
  test::waitFor(c.start());
  ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));
  // 0: never.
  advance(10 * 60'000);
  EXPECT_TRUE(c.state().config.remoteEnabled);

  test::waitFor(c.setRemoteAutoOffMinutes(2));
  advance(90'000);
  // A new value counts from now.
  test::waitFor(c.setRemoteAutoOffMinutes(3));
  advance(170'000);
  EXPECT_TRUE(c.state().config.remoteEnabled);
  advance(10'000);
  ASSERT_TRUE(test::spinUntil([&] { return c.state().error.has_value(); }));
  EXPECT_FALSE(c.state().config.remoteEnabled);
  EXPECT_EQ(c.state().error, "Удалённый доступ автоматически выключен через 3 мин.");
  EXPECT_EQ(c.mainAgent(), nullptr);
  // Not the user's doing: the slot's remote autostart stays.
  EXPECT_TRUE(repo_->getFor(settings::kRemoteAccessAutostart, "slot"));
  EXPECT_FALSE(repo_->getFor(settings::kFsRemoteEnabled, "slot"));
}

// The relay stops seeing the device: the first miss reconnects the agent,
// the second makes a new agent, the third and later ask for a program
// restart (a new agent when it is declined); a success starts over.
// The sync switch stored by someone else (another process over the same
// file) reaches the relay at the next health tick, not at the next start.
TEST_F(RemoteControllerTest, HealthTickTakesTheSyncSwitchFromTheFile) {
  FileServerController& c = makeBound(remoteOptions(true));
  test::waitFor(c.setRemoteEnabled(true, true));
  test::waitFor(c.start());
  ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1"); }));
  ASSERT_TRUE(c.state().syncEnabled);
  ASSERT_TRUE(relay_->agents().at(0).sync);
  // What this process stores about the connection is on disk before the
  // other writer reads the file.
  ASSERT_TRUE(test::spinUntil([&] { return c.state().remoteRelayHost == relay_->endpoint().toStdString(); }));
  test::waitFor(prefs_->flush());

  {
    PrefsStore elsewhere(prefs_->filePath());
    SettingsStore other(elsewhere, secure_);
    test::waitFor(other.setFor(settings::kFsSyncDevices, c.slotId(), false));
  }
  EXPECT_TRUE(repo_->getFor(settings::kFsSyncDevices, c.slotId()));  // memory has not seen it yet
  advance(60'000);
  ASSERT_TRUE(test::spinUntil([&] { return !c.state().syncEnabled; }));
  ASSERT_TRUE(test::spinUntil([&] {
    const auto agents = relay_->agents();
    return agents.size() == 1 && !agents[0].sync;
  }));
  EXPECT_FALSE(repo_->getFor(settings::kFsSyncDevices, c.slotId()));
}

TEST_F(RemoteControllerTest, ProbeMissesHealStepByStep) {
  FileServerController& c = makeBound(remoteOptions(true));
  test::waitFor(c.setRemoteEnabled(true, true));
  test::waitFor(c.start());
  ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1") && c.mainAgent()->connected(); }));

  // A healthy device: one probe, answered, nothing healed; the next probe
  // waits 180 s, not the next tick.
  // (The relay also sees the wakes the agent posts when it connects.)
  const auto probes = [&] {
    return std::count(relay_->visits().begin(), relay_->visits().end(), "GET /fs/gina/d1/?syncindex=1&ver=1");
  };
  advance(60'000);
  ASSERT_TRUE(test::spinUntil([&] { return probes() == 1; }));
  advance(120'000);
  test::spinTurns(5);
  EXPECT_EQ(probes(), 1);
  EXPECT_EQ(c.relayMisses(), 0);

  relay_->hideDevice("gina", "d1", true);
  struct Step {
    int misses;
    const char* noted;
    bool newAgent;
    std::vector<QString> restarts;
  };
  const QString third = "релей не видит устройство 3 проверки подряд";
  const QString fourth = "релей не видит устройство 4 проверки подряд";
  const Step steps[] = {
      {1, "подряд: 1 → reconnect", false, {}},
      {2, "подряд: 2 → restartAgent", true, {}},
      {3, "подряд: 3 → restartApp", true, {third}},
      {4, "подряд: 4 → restartApp", true, {third, fourth}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.misses);
    bool replaced = false;
    QObject watch;  // ends the connection with the iteration
    QObject::connect(c.mainAgent(), &QObject::destroyed, &watch, [&replaced] { replaced = true; });
    const int attempts = relay_->agentAttempts();
    // The first probe after hiding comes at the next tick 180 s after the
    // last one.
    advance(60'000);
    ASSERT_TRUE(test::spinUntil([&] { return c.relayMisses() == s.misses; }));
    EXPECT_TRUE(hasNote(s.noted)) << s.noted;
    EXPECT_EQ(restarts_.reasons, s.restarts);
    // Whatever the step, the agent registers anew.
    advance(2'000, 1'000);
    ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() > attempts && c.mainAgent()->connected(); }));
    EXPECT_EQ(replaced, s.newAgent);
    advance(118'000);
  }
  EXPECT_FALSE(hasNote("gina")) << "the relay token stays out of the log";

  // Seen again: the count starts over, so the next miss only reconnects.
  relay_->hideDevice("gina", "d1", false);
  advance(60'000);
  ASSERT_TRUE(test::spinUntil([&] { return c.relayMisses() == 0; }));
  relay_->hideDevice("gina", "d1", true);
  advance(180'000);
  ASSERT_TRUE(test::spinUntil([&] { return c.relayMisses() == 1; }));
  EXPECT_EQ(restarts_.reasons.size(), 2u);
}

TEST_F(RemoteControllerTest, AnAcceptedRestartMakesNoNewAgent) {
  FileServerController& c = makeBound(remoteOptions(true));
  restarts_.answer = true;
  test::waitFor(c.setRemoteEnabled(true, true));
  test::waitFor(c.start());
  ASSERT_TRUE(test::spinUntil([&] { return c.mainAgent() && c.mainAgent()->connected(); }));
  relay_->hideDevice("gina", "d1", true);
  for (int miss = 1; miss <= 3; ++miss) {
    bool replaced = false;
    QObject watch;  // ends the connection with the iteration
    QObject::connect(c.mainAgent(), &QObject::destroyed, &watch, [&replaced] { replaced = true; });
    // Each probe comes with the tick at the end of this step, 180 s after
    // the one before.
    advance(60'000);
    ASSERT_TRUE(test::spinUntil([&] { return c.relayMisses() == miss; })) << miss;
    advance(2'000, 1'000);
    ASSERT_TRUE(test::spinUntil([&] { return c.mainAgent() && c.mainAgent()->connected(); })) << miss;
    // The second miss makes a new agent; the third leaves it to the restart.
    EXPECT_EQ(replaced, miss == 2) << miss;
    advance(118'000);
  }
  EXPECT_EQ(restarts_.reasons.size(), 1u);
}

TEST_F(RemoteControllerTest, DescriptorExhaustionNotedLatelyRestartsTheProgram) {
  // The exhaustion record keeps its own time, moved apart from the ticks.
  log_ = std::make_shared<ErrorLog>(200, fdClock_);
  FileServerController& c = makeBound(remoteOptions(true));
  test::waitFor(c.setRemoteEnabled(true, true));
  test::waitFor(c.start());
  ASSERT_TRUE(test::spinUntil([&] { return c.mainAgent() && c.mainAgent()->connected(); }));

  const struct {
    qint64 notedAgoMs;
    bool restarts;
  } cases[] = {{400'000, false}, {200'000, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.notedAgoMs);
    restarts_.reasons.clear();
    log_->fdExhaustion().recordDetection("RemoteAccessAgent._connectOnce");
    fdClock_.advance(k.notedAgoMs);
    advance(60'000);
    test::spinTurns(5);
    if (k.restarts) {
      ASSERT_EQ(restarts_.reasons.size(), 1u);
      EXPECT_EQ(restarts_.reasons[0].toStdString(),
                "кончились файловые дескрипторы (RemoteAccessAgent._connectOnce, случаев: 2)");
      EXPECT_FALSE(log_->fdExhaustion().pendingRestart());
    } else {
      EXPECT_TRUE(restarts_.reasons.empty());
    }
  }
}

}  // namespace
}  // namespace ql
