// The tunnel upkeep attached to the real controller, the recording host and
// the stand-in account service: two repairs of one server give it up.
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/util/errors.h"
#include "app/core/vpn_control/controller_upkeep.h"
#include "controller_fixture.h"
#include "tests/support/loopback_endpoint.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ql::test {
namespace {

class TunnelRepairTest : public ControllerTest {};

TEST_F(TunnelRepairTest, SecondRepairMarksTheServerDeadAndMovesToAnother) {
  // A foreign target that answers: the network is not a whitelist-only one.
  LoopbackEndpoint foreign(LoopbackEndpoint::Kind::Listening);
  ASSERT_TRUE(foreign.ok());
  reach_.port = static_cast<std::uint16_t>(foreign.port());

  storeServers({vless("a"), vless("b")});
  choose("__auto__");
  wait(controller().connect());
  hostReports("connected", VpnState::connected);
  const std::optional<std::string> first = controller().activeOutboundId();
  ASSERT_TRUE(first);
  // The dead set the screens watch.
  const auto& dead = container().settings().serverLiveness().state();

  // First repair: nothing to refresh (no service-managed server, no device
  // configuration), so the running tunnel is brought up again as it was.
  host_.clearCalls();
  EXPECT_FALSE(wait(controller().repairConnection()));
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  EXPECT_FALSE(container().settings().settingsStore().getDeadServerIds().contains(*first));

  // Second repair of the same server: marked dead, reconnect avoiding it.
  host_.clearCalls();
  EXPECT_TRUE(wait(controller().repairConnection()));
  EXPECT_TRUE(spinUntil([&] { return container().settings().settingsStore().getDeadServerIds().contains(*first); }));
  EXPECT_TRUE(spinUntil([&] { return dead.get().contains(*first); }));
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  const std::optional<std::string> second = controller().activeOutboundId();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(controller().autoAttempt(), 1);
  EXPECT_EQ(controller().upkeep().repairCount(), 0);
}

// Rotation and the whitelist switch read the server list as stored, loading
// it first: a change of server before anything else loaded the list works,
// and a damaged list fails the operation instead of passing for an empty one.
TEST_F(TunnelRepairTest, RotationAndWhitelistSwitchLoadTheStoredList) {
  // A whitelist-only network: the foreign target refuses, the domestic one
  // answers.
  LoopbackEndpoint domestic(LoopbackEndpoint::Kind::Listening);
  ASSERT_TRUE(domestic.ok());
  reach_.foreignTargets = {"127.0.0.2"};
  reach_.domesticTarget = "127.0.0.1";
  reach_.port = static_cast<std::uint16_t>(domestic.port());

  OrderedJson list = OrderedJson::array();
  for (const Server& s : {vless("a"), vless("b"), hysteria2("w")}) list.push_back(s.toJson());
  enum class Op { rotate, whitelist };
  struct Case {
    const char* name;
    Op op;
    std::string stored;
    std::string choice;
    std::string choiceAfter;  // empty: the operation fails
  };
  const std::vector<Case> cases{
      {"rotation", Op::rotate, list.dump(), "a", "b"},
      {"rotation over a damaged list", Op::rotate, "[{", "a", ""},
      {"whitelist switch", Op::whitelist, list.dump(), "__auto__", "w"},
      {"whitelist switch over a damaged list", Op::whitelist, "[{", "__auto__", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.reset();
    container_.reset();
    secure_.put(std::string(ServerRepository::kStorageKey), c.stored);
    wait(container().settings().routingSettings().addWhitelistServerId("w"));
    choose(c.choice);
    host_.clearCalls();
    if (c.choiceAfter.empty()) {
      if (c.op == Op::rotate) {
        EXPECT_THROW(wait(controller().rotateToNextForeignServer()), FormatError);
      } else {
        EXPECT_THROW(wait(controller().maybeSwitchToWhitelist()), FormatError);
      }
      EXPECT_TRUE(tunnelCalls().empty());
    } else if (c.op == Op::rotate) {
      EXPECT_EQ(wait(controller().rotateToNextForeignServer()), c.choiceAfter);
    } else {
      EXPECT_TRUE(wait(controller().maybeSwitchToWhitelist()));
      EXPECT_TRUE(controller().upkeep().inWhitelistMode());
      EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"prepare", "startVpn"}));
    }
    EXPECT_EQ(container().settings().defaultServerId().value(), c.choiceAfter.empty() ? c.choice : c.choiceAfter);
  }
}

// The upkeep's state exists once per controller: only the controller makes
// its upkeep, and the rotation set a rotation builds is the one a manual
// pick clears.
static_assert(!std::is_constructible_v<ControllerUpkeep, SettingsServices&, VpnController&, ReachSettings>);
static_assert(!std::is_copy_constructible_v<ControllerUpkeep>);

TEST_F(TunnelRepairTest, TheControllerHoldsTheOneUpkeep) {
  storeServers({vless("a"), hysteria2("b")});
  choose("__auto__");
  wait(controller().connect());
  const std::optional<std::string> first = controller().activeOutboundId();
  ASSERT_TRUE(first);

  const std::optional<std::string> next = wait(controller().rotateToNextForeignServer());
  ASSERT_TRUE(next);
  EXPECT_NE(*next, *first);
  EXPECT_EQ(controller().upkeep().rotationAvoid(), std::set<std::string>{*first});
  controller().notifyManualServerPick();
  EXPECT_TRUE(controller().upkeep().rotationAvoid().empty());
}

}  // namespace
}  // namespace ql::test
