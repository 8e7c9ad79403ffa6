// The connection health probe: when it runs, what it blames on the server
// and how it heals, with scripted checks on a hand-moved clock, and its real
// checks against microsocks and a local 204 server.
#include "app/core/settings/server_liveness_notifier.h"
#include "tests/app/core/home/coordinator_fixture.h"
#include "tests/app/core/vpn/socks_peers.h"
#include "tests/support/loopback_endpoint.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class HealthProbe : public CoordinatorTest {
 protected:
  HealthProbe() {
    autoConnect(false);
    control_.active = "srv-2";
    control_.lastAuto = "srv-2";
  }
  // The page exists while the tunnel comes up under `choice`; the clock is
  // then at the moment it connected.
  void connectedUnder(std::optional<std::string> choice) {
    choose(std::move(choice));
    makeCoordinator();
    runFor(500);
    hostReports(QStringLiteral("connected"), VpnState::connected);
  }
  std::vector<std::string> heals() const {
    std::vector<std::string> out;
    for (const auto& name : control_.names()) {
      // What a healthy probe does, and the restart after the first seeding
      // of the Russian applications, are not healing.
      if (name != "resetAutoAttempt" && name != "maybeReturnFromWhitelist" && name != "reapplyIfActive" &&
          name.rfind("connect", 0) != 0) {
        out.push_back(name);
      }
    }
    return out;
  }
};

TEST_F(HealthProbe, OnlyAutomaticAndGroupChoicesAreProbed) {
  struct Case {
    std::optional<std::string> choice;
    bool probed;
  };
  for (const Case& c : {Case{"srv-1", false}, Case{"__direct__", false}, Case{"__auto__", true},
                        Case{"__auto_ru__", true}, Case{"__group__:Europe", true}}) {
    SCOPED_TRACE(c.choice.value_or("none"));
    checks_.internetAsked.clear();
    connectedUnder(c.choice);
    runFor(20'000);
    EXPECT_EQ(!checks_.internetAsked.empty(), c.probed);
    coordinator_.reset();
    hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
  }
}

TEST_F(HealthProbe, WithoutNetworkNothingIsBlamedOnTheServer) {
  checks_.tunnel = false;
  connectedUnder("__auto__");
  runFor(30'000);
  ASSERT_GE(coordinator_->healthFailures(), 1);
  checks_.internet = false;
  runFor(5'000);
  EXPECT_EQ(coordinator_->healthFailures(), 0);
  // The tunnel checks are not made without a network.
  const std::size_t tunnelChecks = checks_.tunnelAsked.size();
  runFor(10'000);
  EXPECT_EQ(checks_.tunnelAsked.size(), tunnelChecks);
}

TEST_F(HealthProbe, FailuresInTheFirstTwentyTwoSecondsAreIgnored) {
  checks_.tunnel = false;
  connectedUnder("__auto__");
  // Probes at 3, 8, 13 and 18 s after connecting fall within the grace.
  runFor(21'000);
  EXPECT_EQ(coordinator_->healthFailures(), 0);
  EXPECT_TRUE(heals().empty());
  // The one at 23 s is counted, after the whitelist and the alternatives
  // were tried.
  runFor(2'500);
  EXPECT_EQ(coordinator_->healthFailures(), 1);
  EXPECT_EQ(heals(), std::vector<std::string>{"maybeSwitchToWhitelist"});
}

TEST_F(HealthProbe, ThirdCountedFailureReconnectsAvoidingThePickAndCountsAfresh) {
  checks_.tunnel = false;
  connectedUnder("__group__:Europe");
  runFor(23'500);  // first counted failure
  runFor(10'000);  // second and third
  EXPECT_EQ(heals(), (std::vector<std::string>{"maybeSwitchToWhitelist", "maybeSwitchToWhitelist",
                                               "maybeSwitchToWhitelist", "reconnectAvoiding(srv-2,Europe)"}));
  EXPECT_EQ(messages_, std::vector<QString>{QStringLiteral("No connection — trying another server…")});
  EXPECT_EQ(coordinator_->healthFailures(), 0);
  runFor(5'000);
  EXPECT_EQ(coordinator_->healthFailures(), 1);
}

TEST_F(HealthProbe, HealthyProbeMarksTheServerAliveButKeepsTheCount) {
  checks_.tunnel = false;
  connectedUnder("__auto__");
  runFor(23'500);
  ASSERT_EQ(coordinator_->healthFailures(), 1);
  ql::test::waitFor(session().serverLiveness().mark("srv-2", true));
  ASSERT_EQ(session().serverLiveness().state().get().count("srv-2"), 1u);
  checks_.tunnel = true;
  control_.calls.clear();
  runFor(5'000);
  spinUntil([&] { return session().serverLiveness().state().get().count("srv-2") == 0; }, 5000);
  EXPECT_EQ(coordinator_->healthFailures(), 1);
  EXPECT_EQ(control_.names(), (std::vector<std::string>{"resetAutoAttempt", "maybeReturnFromWhitelist"}));
  EXPECT_EQ(session().serverLiveness().state().get().count("srv-2"), 0u);
}

TEST_F(HealthProbe, SecondAlternativeThatWorksIsTaken) {
  struct Case {
    const char* name;
    bool inFront;
    std::vector<QString> messages;
  };
  for (const Case& c : {Case{"in front", true, {QStringLiteral("Found a faster server — switching.")}},
                        Case{"in the background", false, {}}}) {
    SCOPED_TRACE(c.name);
    control_.calls.clear();
    messages_.clear();
    checks_.tunnel = false;
    checks_.alternatives = {false, true, true};
    checks_.alternativesAsked.clear();
    control_.alternatives = {"alt-0", "alt-1", "alt-2"};
    appState_.front = c.inFront;
    connectedUnder("__auto__");
    runFor(23'500);
    EXPECT_EQ(checks_.alternativesAsked, (std::vector<int>{0, 1}));
    EXPECT_EQ(heals(), (std::vector<std::string>{"maybeSwitchToWhitelist", "switchToServer(alt-1)"}));
    EXPECT_EQ(coordinator_->healthFailures(), 0);
    EXPECT_EQ(messages_, c.messages);
    coordinator_.reset();
    hostReports(QStringLiteral("disconnected"), VpnState::disconnected);
  }
}

TEST_F(HealthProbe, WhitelistSwitchEndsTheRun) {
  checks_.tunnel = false;
  control_.whitelistAnswer = true;
  control_.alternatives = {"alt-0"};
  connectedUnder("__auto__");
  runFor(23'500);
  EXPECT_EQ(heals(), std::vector<std::string>{"maybeSwitchToWhitelist"});
  EXPECT_TRUE(checks_.alternativesAsked.empty());
  EXPECT_EQ(messages_,
            std::vector<QString>{QStringLiteral("Looks like a \"whitelist\" — switching to a special server…")});
}

// The real checks: through microsocks to a local 204 server, the messenger
// addresses a listener on the loopback.
class RealHealthProbe : public HealthProbe {
 protected:
  HomeCoordinator::Options realOptions(std::uint16_t socksPort) {
    HomeCoordinator::Options o = coordinatorOptions();
    o.probes = {};
    o.probeSettings.internetCheckUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(check_->port()));
    o.probeSettings.tunnel.mainPort = socksPort;
    o.probeSettings.tunnel.checkHost = "127.0.0.1";
    o.probeSettings.tunnel.checkPort = check_->port();
    o.probeSettings.tunnel.telegramAddresses = {"127.0.0.1"};
    o.probeSettings.tunnel.telegramPort = messenger_->port();
    o.probeSettings.tunnel.altBasePort = static_cast<std::uint16_t>(refusing_.port());
    return o;
  }
  // Runs until a probe run has ended, in real time as the checks need.
  void probeOnce(HomeCoordinator::Options options, qint64 afterConnectMs) {
    choose("__auto__");
    makeCoordinator(std::move(options));
    runFor(500);
    hostReports(QStringLiteral("connected"), VpnState::connected);
    runFor(afterConnectMs);
  }

  std::unique_ptr<Listener> check_ = httpServer("HTTP/1.1 204 No Content");
  std::unique_ptr<Listener> messenger_ = std::make_unique<Listener>("127.0.0.1");
  LoopbackEndpoint refusing_{LoopbackEndpoint::Kind::Refusing};
};

TEST_F(RealHealthProbe, TunnelThroughMicrosocksIsHealthy) {
  auto socks = startMicrosocks();
  ASSERT_TRUE(socks->port());
  probeOnce(realOptions(socks->port()), 3'000);
  ASSERT_TRUE(spinUntil([&] { return !control_.callsOf("resetAutoAttempt").empty(); }, 20000));
  EXPECT_EQ(coordinator_->healthFailures(), 0);
  EXPECT_TRUE(heals().empty());
  EXPECT_GE(messenger_->accepted(), 1);
}

// What the tunnel check counts as a broken tunnel. An engine that does not
// listen (no tunnel yet, or the helper restarting it) is no broken tunnel:
// counting it would make a restart reconnect away from a working server.
// One that listens but carries nothing is.
struct InboundCase {
  const char* name;
  bool listens;
  bool healthy;
};

class RealTunnelCheck : public RealHealthProbe, public ::testing::WithParamInterface<InboundCase> {};

TEST_P(RealTunnelCheck, CountsOnlyAnInboundThatCarriesNothing) {
  const InboundCase& c = GetParam();
  LoopbackEndpoint absent{LoopbackEndpoint::Kind::Refusing};
  Listener closing("127.0.0.1", 0, [](QTcpSocket* client) { client->abort(); });
  const auto port = static_cast<std::uint16_t>(c.listens ? closing.port() : absent.port());
  // Past the 22-second grace, where a failure counts.
  probeOnce(realOptions(port), 23'000);
  if (c.healthy) {
    ASSERT_TRUE(spinUntil([&] { return !control_.callsOf("resetAutoAttempt").empty(); }, 20000));
    EXPECT_EQ(coordinator_->healthFailures(), 0);
    EXPECT_TRUE(heals().empty());
  } else {
    ASSERT_TRUE(spinUntil([&] { return !control_.callsOf("maybeSwitchToWhitelist").empty(); }, 20000));
    EXPECT_TRUE(control_.callsOf("resetAutoAttempt").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Inbounds, RealTunnelCheck,
                         ::testing::Values(InboundCase{"EngineNotListening", false, true},
                                           InboundCase{"InboundThatClosesAtOnce", true, false}),
                         [](const ::testing::TestParamInfo<InboundCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ql::test
