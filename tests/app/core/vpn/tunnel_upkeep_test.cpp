// Scenario tables for the tunnel upkeep: a recording controller stand-in,
// the choice inputs of the automatic choice, and reachability targets that
// are real listeners on 127.0.0.x (a target is reachable when it listens).

#include "app/core/vpn/tunnel_upkeep.h"

#include "app/core/network/billing_api_exception.h"
#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/app/core/vpn/socks_peers.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::hysteria2;
using test::vless;
using Id = std::optional<std::string>;
using namespace std::chrono_literals;

// Records the controller operations; connect under an automatic or group
// choice takes the first stored server outside `avoid`.
class RecordingController final : public UpkeepController {
 public:
  // Keeps references to both arguments and writes through them, so the inputs and the choice must
  // outlive the controller; the fixture declares both before it.
  RecordingController(test::FakeChoiceInputs& inputs, AutoServerChoice& choice) : inputs_(inputs), choice_(choice) {}

  std::vector<std::string> calls;
  std::vector<ConnectOptions> connects;
  std::vector<std::string> dead;
  std::vector<std::pair<Id, Id>> reconnects;  // server avoided, group
  std::set<std::string> reprovisionable;
  bool deviceConfigAvailable = false;
  bool up = true;
  bool stopFails = false;

  // Logs first, then settles the server. With A, B, C stored and avoid {A, B}, lastAutoId becomes
  // C. If every stored server is avoided, lastAutoId stays empty and activeOutboundId() reports
  // none. restrictGroup is only recorded and does not narrow the pick.
  QCoro::Task<void> connect(ConnectOptions options) override {
    calls.push_back("connect");
    connects.push_back(options);
    if (isAutoOrGroupServerId(inputs_.choice)) {
      choice_.memory().lastAutoId.reset();
      for (const Server& s : inputs_.stored) {
        if (!options.avoid.contains(s.id())) {
          choice_.memory().lastAutoId = s.id();
          break;
        }
      }
    }
    up = true;
    co_return;
  }
  // The call is logged and the tunnel marked down before the throw, so even a failing stop appears
  // in calls and leaves tunnelUp() false.
  QCoro::Task<void> stopVpn() override {
    calls.push_back("stop");
    up = false;
    if (stopFails) throw std::runtime_error("host gone");
    co_return;
  }
  bool tunnelUp() const override { return up; }
  // An automatic or group choice resolves through the remembered lastAutoId, a fixed choice is its
  // own answer, and no choice or the direct one gives none.
  std::optional<std::string> activeOutboundId() const override {
    if (!inputs_.choice || *inputs_.choice == "__direct__") return std::nullopt;
    if (isAutoOrGroupServerId(inputs_.choice)) return choice_.memory().lastAutoId;
    return inputs_.choice;
  }
  QCoro::Task<void> setChoice(std::string value) override {
    calls.push_back("choice " + value);
    inputs_.choice = value;
    co_return;
  }
  // Goes to dead and to the choice inputs but not to calls, so the expected call lists do not show
  // a server being given up.
  QCoro::Task<void> markDead(std::string id) override {
    dead.push_back(id);
    inputs_.dead.insert(id);
    co_return;
  }
  // The controller's own operations, reduced to what the upkeep relies on.
  QCoro::Task<bool> reconnectAvoiding(Id serverId, Id group, std::set<std::string> alsoAvoid) override {
    // A fixed choice is refused before anything is recorded, so reconnects holds only attempts
    // that went on to stop and connect.
    if (!isAutoOrGroupServerId(inputs_.choice)) co_return false;
    reconnects.push_back({serverId, group});
    choice_.memory().autoAttempt++;
    co_await stopVpn();
    ConnectOptions next;
    next.avoid = std::move(alsoAvoid);
    // The server being left joins whatever else the caller wants avoided; without an id the set
    // passes on unchanged.
    if (serverId) next.avoid.insert(*serverId);
    next.restrictGroup = group;
    next.userInitiated = false;
    co_await connect(std::move(next));
    co_return true;
  }
  QCoro::Task<bool> reprovisionNode(std::string serverId) override {
    calls.push_back("reprovision " + serverId);
    co_return reprovisionable.contains(serverId);
  }
  QCoro::Task<bool> fetchFreshConfig() override {
    calls.push_back("fresh device config");
    co_return deviceConfigAvailable;
  }

 private:
  test::FakeChoiceInputs& inputs_;
  AutoServerChoice& choice_;
};

// Wires a real TunnelUpkeep to the recording controller. Tests set up servers, choice and
// listeners, await one upkeep operation, then compare the controller's records.
class TunnelUpkeepTest : public ::testing::Test {
 protected:
  TunnelUpkeepTest()
      : ping_(measurer_, random_),
        choice_(inputs_, ping_),
        controller_(inputs_, choice_),
        port_(static_cast<std::uint16_t>(test::freeLoopbackPort())),
        upkeep_(controller_, choice_, inputs_, ping_, reachSettings()) {
    // The offer is present but has no entries, so by default only the stored servers are there to
    // pick from.
    inputs_.offer = QList<AppServer>{};
    measurer_.delayMs = 0;
  }

  // All three addresses share one port, and nothing listens there until a test calls open(), so
  // every target starts out unreachable. Reads port_, which must already be set.
  ReachSettings reachSettings() const {
    ReachSettings r;
    r.foreignTargets = {"127.0.0.5", "127.0.0.6"};
    r.domesticTarget = "127.0.0.7";
    r.port = port_;
    r.connectLimit = 500ms;
    return r;
  }
  // Makes a reachability target answer.
  void open(const char* address) {
    // The listener is kept until the fixture is destroyed, so an opened target goes on answering
    // for the rest of the test.
    listeners_.push_back(std::make_unique<test::Listener>(address, port_));
    ASSERT_TRUE(listeners_.back()->ok());
  }
  void setServers(std::vector<Server> servers) {
    inputs_.stored = std::move(servers);
    // try_emplace leaves a delay that is already in the table alone; other addresses get 50, so
    // measured delay does not favour one server over another.
    for (const auto& s : inputs_.stored) measurer_.table.try_emplace(s.address(), 50);
  }

  // Members are built in declaration order, and the later ones take references to the earlier
  // ones, so moving a line here can hand out an object that does not exist yet.
  test::TableMeasurer measurer_;
  test::ScriptedRandom random_;
  ServerPing ping_;
  test::FakeChoiceInputs inputs_;
  AutoServerChoice choice_;
  RecordingController controller_;
  // Must stay above upkeep_, whose initializer calls reachSettings() and so reads this value.
  std::uint16_t port_;
  TunnelUpkeep upkeep_;
  std::vector<std::unique_ptr<test::Listener>> listeners_;
};

TEST_F(TunnelUpkeepTest, SecondRepairOfTheSameServerMarksItDeadAndMovesOn) {
  open("127.0.0.5");  // foreign reachable: no whitelist switch
  setServers({vless("managed-1"), vless("managed-2")});
  inputs_.choice = "__auto__";
  // The group name is padded with spaces; the reconnect below is expected to receive it trimmed,
  // as "Europe".
  inputs_.groups = {{"managed-1", "  Europe "}};
  controller_.reprovisionable = {"managed-1", "managed-2"};
  // Set by hand because no connect has run yet; without it the controller would have no active
  // server to repair.
  choice_.memory().lastAutoId = "managed-1";

  // First repair: refreshed in place and reconnected to the same server.
  EXPECT_TRUE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"stop", "reprovision managed-1", "connect"}));
  EXPECT_EQ(upkeep_.repairCount(), 1);
  EXPECT_TRUE(controller_.dead.empty());

  // Second repair: given up, reconnect avoiding it within its group.
  controller_.calls.clear();
  EXPECT_TRUE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(controller_.dead, (std::vector<std::string>{"managed-1"}));
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"stop", "connect"}));
  // A reference into connects: it has to be read before the next repair, whose connect appends to
  // the vector and may move its elements.
  const ConnectOptions& last = controller_.connects.back();
  EXPECT_EQ(last.avoid, (std::set<std::string>{"managed-1"}));
  EXPECT_EQ(last.restrictGroup, Id("Europe"));
  EXPECT_EQ(controller_.reconnects, (std::vector<std::pair<Id, Id>>{{"managed-1", "Europe"}}));
  EXPECT_FALSE(last.userInitiated);
  // The controller raises the attempt count in reconnectAvoiding(), so the plain reconnect of the
  // first repair adds nothing and the total is 1.
  EXPECT_EQ(choice_.memory().autoAttempt, 1);
  EXPECT_EQ(upkeep_.repairCount(), 0);

  // The next server's first repair counts from 1 again.
  EXPECT_EQ(controller_.activeOutboundId(), Id("managed-2"));
  EXPECT_TRUE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(upkeep_.lastRepairId(), Id("managed-2"));
  EXPECT_EQ(upkeep_.repairCount(), 1);
}

// Reprovisioning the server is tried first and the device configuration second. When both fail the
// repair returns false, yet a tunnel that was running is connected again; one that was down is
// neither stopped nor started.
TEST_F(TunnelUpkeepTest, RepairThatCanRefreshNothingRestoresARunningTunnel) {
  open("127.0.0.5");
  setServers({vless("own")});
  inputs_.choice = "own";
  controller_.stopFails = true;  // ignored
  EXPECT_FALSE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"stop", "reprovision own", "fresh device config", "connect"}));

  controller_.calls.clear();
  controller_.up = false;
  EXPECT_FALSE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"reprovision own", "fresh device config"}));

  // The device configuration refreshed: reconnect even when it was down.
  controller_.calls.clear();
  // The previous repair left the tunnel down, which is why this list has no "stop" either.
  controller_.deviceConfigAvailable = true;
  EXPECT_TRUE(test::waitFor(upkeep_.repairConnection()));
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"reprovision own", "fresh device config", "connect"}));
}

// The rotation steers the controller by avoiding every server except its target. From A, the other
// protocol gives C with {A, B} avoided; then B is the only one not visited; then the round
// restarts at B, and C wins again by protocol.
TEST_F(TunnelUpkeepTest, RotationPrefersAnotherProtocolAndCyclesThroughAllServers) {
  setServers({vless("A"), vless("B"), hysteria2("C")});
  inputs_.choice = "__auto__";
  choice_.memory().lastAutoId = "A";

  struct Step {
    Id expected;
    std::set<std::string> avoid;
  };
  const std::vector<Step> steps = {
      {"C", {"A", "B"}},  // B has A's protocol
      {"B", {"A", "C"}},  // C's protocol has nothing else left
      {"C", {"A", "B"}},  // all visited: the set starts again from B
  };
  for (const Step& step : steps) {
    EXPECT_EQ(test::waitFor(upkeep_.rotateToNextForeignServer()), step.expected);
    EXPECT_EQ(controller_.connects.back().avoid, step.avoid);
  }
}

TEST_F(TunnelUpkeepTest, RotationUnderDirectPicksAForeignServerAndRestartsOnlyARunningTunnel) {
  setServers({vless("A"), hysteria2("C")});
  for (const bool up : {false, true}) {
    SCOPED_TRACE(up);
    // Reset on each pass, since the previous one leaves the picked server's id here as a fixed
    // choice.
    inputs_.choice = "__direct__";
    controller_.up = up;
    controller_.calls.clear();
    const Id picked = test::waitFor(upkeep_.rotateToNextForeignServer());
    ASSERT_TRUE(picked);
    // Which of the two servers is picked is left open; the test only requires that the returned id
    // is the one stored as the choice.
    EXPECT_EQ(inputs_.choice, picked);
    // The new choice is stored before the stop, so the connect that follows already sees it. With
    // the tunnel down, storing it is all that happens.
    const std::vector<std::string> expected = up ? std::vector<std::string>{"choice " + *picked, "stop", "connect"}
                                                 : std::vector<std::string>{"choice " + *picked};
    EXPECT_EQ(controller_.calls, expected);
    if (up) EXPECT_TRUE(controller_.connects.back().freshConfig);
  }
}

struct WhitelistCase {
  const char* name;
  std::vector<const char*> listening;  // of 127.0.0.5/.6 (foreign), .7 (domestic)
  std::string active;                  // the automatic choice's current server
  Id expectedChoice;                   // none: no switch
};

class WhitelistSwitch : public TunnelUpkeepTest, public ::testing::WithParamInterface<WhitelistCase> {};

// The first case meets every condition: foreign targets silent, the domestic one answering, and an
// active server that is neither Hysteria2 nor on the whitelist. The other cases change one input
// each and expect no switch and no controller call.
TEST_P(WhitelistSwitch, OnlyUnderItsPreconditions) {
  const WhitelistCase& c = GetParam();
  for (const char* address : c.listening) open(address);
  setServers({vless("reg"), hysteria2("hyReg"), vless("wlV"), hysteria2("wlH")});
  inputs_.whitelist = {"wlV", "wlH"};
  inputs_.choice = "__auto__";
  choice_.memory().lastAutoId = c.active;
  inputs_.offer = QList<AppServer>{test::offered(7, 3)};

  const bool switched = test::waitFor(upkeep_.maybeSwitchToWhitelist());
  EXPECT_EQ(switched, c.expectedChoice.has_value());
  // The mode flag must agree with the result, so a refused switch must not leave the upkeep in
  // whitelist mode.
  EXPECT_EQ(upkeep_.inWhitelistMode(), switched);
  if (switched) {
    EXPECT_EQ(inputs_.choice, c.expectedChoice);
    EXPECT_TRUE(controller_.connects.back().userInitiated);
    EXPECT_FALSE(controller_.connects.back().freshConfig);
  } else {
    EXPECT_EQ(inputs_.choice, Id("__auto__"));
    EXPECT_TRUE(controller_.calls.empty());
  }
}

// In the first case wlH is taken although wlV is stored ahead of it, so protocol counts for more
// than list order. The lambda turns each name into part of the test name, where gtest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhitelistSwitch,
    ::testing::Values(WhitelistCase{"domestic_only_picks_hysteria2", {"127.0.0.7"}, "reg", "wlH"},
                      WhitelistCase{"second_foreign_target_answers", {"127.0.0.6", "127.0.0.7"}, "reg", std::nullopt},
                      WhitelistCase{"nothing_answers_without_network_key", {}, "reg", std::nullopt},
                      WhitelistCase{"active_hysteria2", {"127.0.0.7"}, "hyReg", std::nullopt},
                      WhitelistCase{"active_is_whitelist_server", {"127.0.0.7"}, "wlV", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Reachability and the whitelist would allow a switch here; the fixed choice alone prevents it.
TEST_F(TunnelUpkeepTest, WhitelistSwitchNeedsAnAutomaticChoice) {
  open("127.0.0.7");
  setServers({vless("reg"), hysteria2("wlH")});
  inputs_.whitelist = {"wlH"};
  inputs_.choice = "reg";
  EXPECT_FALSE(test::waitFor(upkeep_.maybeSwitchToWhitelist()));
  EXPECT_TRUE(controller_.calls.empty());
}

TEST_F(TunnelUpkeepTest, ReturnFromWhitelistOnlyWhenForeignIsReachableAgain) {
  open("127.0.0.7");
  setServers({vless("reg"), hysteria2("wlH")});
  inputs_.whitelist = {"wlH"};
  inputs_.choice = "__group__:Europe";
  // An ASSERT, because the rest of the test means nothing unless whitelist mode was entered. It
  // also shows that a group choice counts as automatic.
  ASSERT_TRUE(test::waitFor(upkeep_.maybeSwitchToWhitelist()));
  EXPECT_EQ(inputs_.choice, Id("wlH"));

  controller_.calls.clear();
  EXPECT_FALSE(test::waitFor(upkeep_.maybeReturnFromWhitelist()));
  EXPECT_TRUE(controller_.calls.empty());

  open("127.0.0.6");
  EXPECT_TRUE(test::waitFor(upkeep_.maybeReturnFromWhitelist()));
  // The return goes to the general foreign choice, not back to the group that was selected before
  // the switch.
  EXPECT_EQ(inputs_.choice, Id("__auto_foreign__"));
  EXPECT_FALSE(upkeep_.inWhitelistMode());
  EXPECT_EQ(controller_.calls.back(), "connect");

  // Not in whitelist mode any more: nothing to return from.
  EXPECT_FALSE(test::waitFor(upkeep_.maybeReturnFromWhitelist()));
}

}  // namespace
}  // namespace ql
