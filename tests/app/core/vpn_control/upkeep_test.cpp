// The upkeep operations that connect, switch and sign-in rely on: a
// service-managed server provisioned afresh for this device, and the
// device's own configuration fetched after a sign-in.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/storage/servers_notifier.h"
#include "controller_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ql::test {
namespace {

// Has both an [Interface] and a [Peer] section; the case below that sends "[Interface]" alone is
// refused as no configuration. It carries no server name, so names in the results must come from
// elsewhere.
const std::string kNodeConf =
    "[Interface]\nPrivateKey = K\nAddress = 10.7.0.2/32\n[Peer]\nPublicKey = P\nEndpoint = node7.example:51820\n";

class UpkeepTest : public ControllerTest {
 protected:
  UpkeepTest() {
    (void)prefs_->setString("quilvpn.routing.ru_route_target.v1", "__direct__");
    // Node 7 is marked per_device and node 9 lacks the flag, which gives one node that can be
    // provisioned for this device and one that must be refused.
    service_.store().servers =
        nlohmann::json::array({{{"id", 7}, {"name", "Node 7"}, {"kind", "config"}, {"per_device", true}},
                               {{"id", 9}, {"name", "Shared"}, {"kind", "config"}}});
  }
  // The reply is bound to the path of slot-a and node 7. Calling this again before a request sets
  // the answer for the next case.
  void provisionAnswers(const std::string& config) {
    service_.setReply("POST", "/app/devices/slot-a/node/7/provision", fake::Reply::json({{"config", config}}));
  }
  // Reads the repository, not the notifier the screens watch, so it shows what was really stored.
  // An id that is not stored gives nullopt.
  std::optional<Server> storedServer(const std::string& id) {
    for (const Server& s : container().settings().serverRepository().getAll()) {
      if (s.id() == id) return s;
    }
    return std::nullopt;
  }
};

TEST_F(UpkeepTest, ReprovisionNode) {
  struct Case {
    const char* name;
    std::string id;
    std::string answer;
    bool expected;
  };
  // The first four cases are refused because of the id, though a good configuration is waiting;
  // the next two have the right id but a bad answer. "  \n" counts as empty although it has
  // characters.
  const std::vector<Case> cases{
      {"not a service id", "own", kNodeConf, false},
      {"no number after the prefix", "managed-x7", kNodeConf, false},
      {"a node that is not per device", "managed-9", kNodeConf, false},
      {"a node the service does not list", "managed-8", kNodeConf, false},
      {"an empty answer", "managed-7", "  \n", false},
      {"an answer that is no configuration", "managed-7", "[Interface]\n", false},
      {"a fresh configuration", "managed-7", kNodeConf, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew for each case, so managed-7 starts as a VLESS server again and a replacement
    // made in one round cannot pass for the result of another.
    storeServers({vless("managed-7"), vless("managed-9"), vless("own")});
    provisionAnswers(c.answer);
    EXPECT_EQ(wait(controller().reprovisionNode(c.id)), c.expected);
    const std::optional<Server> node = storedServer("managed-7");
    ASSERT_TRUE(node);
    // The type is the evidence: managed-7 turns from VLESS into WireGuard only on success. In the
    // refused cases it must remain the VLESS server, also when another id was asked for.
    EXPECT_EQ(node->is<WireGuardServer>(), c.expected);
    if (c.expected) {
      // The name comes from the service's node list, replacing the one the stored server had.
      EXPECT_EQ(node->name(), "Node 7");
    }
  }
}

// A connect asking for a fresh configuration sends the re-provisioned
// server (a WireGuard one here, so the tunnel MTU is 1420).
TEST_F(UpkeepTest, AFreshConfigConnectSendsTheReprovisionedServer) {
  storeServers({vless("managed-7")});
  provisionAnswers(kNodeConf);
  choose("managed-7");
  ConnectOptions fresh;
  fresh.freshConfig = true;
  wait(controller().connect(fresh));
  ASSERT_EQ(starts().size(), 1u);
  // The configuration travels as JSON text inside the start arguments, so it is parsed back before
  // its fields are compared.
  const auto config = nlohmann::json::parse(starts()[0].args.value("config").toString().toStdString());
  EXPECT_EQ(config["inbounds"][0]["mtu"], 1420);
  // The tag is "srv-" and the server id, so the new server must have kept the id managed-7 for the
  // selection to go on pointing at it.
  EXPECT_EQ(config["endpoints"][0]["tag"], "srv-managed-7");
}

TEST_F(UpkeepTest, SignInImportsTheDeviceConfigurationAndReappliesARunningTunnel) {
  Server old = Server::wireGuard({.id = "old-device",
                                  .name = "Amsterdam Server",
                                  .address = "old.example",
                                  .port = 51820,
                                  .privateKey = "k",
                                  .peerPublicKey = "p"});
  storeServers({old, vless("far")});
  // Being in the managed list is what lets the import replace this server. A server with the same
  // name that is not in the list stays, as AnImportReplacesOnlyEarlierImports shows.
  wait(container().settings().managedServerIds().add("old-device"));
  choose("old-device");
  wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-a"));
  // The tunnel must count as connected, since the stop, prepare and start expected below are the
  // running tunnel being applied again.
  hostReports("connected", VpnState::connected);
  service_.setReply("POST", "/app/devices/slot-a/reprovision", fake::Reply::json({{"config", kNodeConf}}));
  host_.clearCalls();

  wait(controller().refreshConfigAfterLogin());
  std::vector<std::string> imports;
  for (const Server& s : container().settings().serverRepository().getAll()) {
    if (s.name() == "Amsterdam Server") imports.push_back(s.id());
  }
  // One server of that name means the old import was removed and not just joined by the new one.
  // The new one has its own id, so both the selection and the managed list have to move to it.
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_NE(imports[0], "old-device");
  EXPECT_EQ(container().settings().defaultServerId().value(), imports[0]);
  EXPECT_EQ(container().settings().managedServerIds().value(), std::vector<std::string>{imports[0]});
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));

  // Without a configuration from the service nothing changes.
  service_.setReply("POST", "/app/devices/slot-a/reprovision", fake::Reply::detail(500, "down"));
  // Drops the calls of the successful import, so the empty list below speaks for the failed fetch
  // alone.
  host_.clearCalls();
  wait(controller().refreshConfigAfterLogin());
  EXPECT_TRUE(tunnelCalls().empty());
  EXPECT_EQ(container().settings().defaultServerId().value(), imports[0]);
}

TEST_F(UpkeepTest, ReconnectAvoiding) {
  struct Case {
    const char* name;
    std::string choice;
    std::optional<std::string> avoided;
    std::optional<std::string> group;
    int times;
    bool reconnects;
    std::map<std::string, int> failures;  // after the last call
  };
  // Failures are counted only when a group server is avoided without naming a group: two calls for
  // "b" give G1 a count of 2. Naming G1 explicitly, or avoiding the proxy server "p" of group G3,
  // reconnects but counts nothing. A fixed choice does not reconnect at all.
  const std::vector<Case> cases{
      {"a fixed choice", "a", "b", std::nullopt, 1, false, {}},
      {"a server of a group, each time", "__auto__", "b", std::nullopt, 2, true, {{"G1", 2}}},
      {"a proxy server", "__auto__", "p", std::nullopt, 1, true, {}},
      {"an explicit group", "__auto__", "b", "G1", 1, true, {}},
  };
  storeServers({vless("a"), vless("b"), vless("c"), vless("p")});
  auto& routing = container().settings().routingSettings();
  // The spaces are deliberate: the failures are expected under "G1", so the name has to be trimmed
  // before it is used as a key.
  wait(routing.setServerGroup("b", " G1 "));
  wait(routing.setServerGroup("c", "G1"));
  wait(routing.setServerGroup("p", "G3"));
  wait(routing.addProxyServerId("p"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller starts with zero attempts and no group failures. The servers and groups
    // stay, because they belong to the container.
    controller_.reset();
    choose(c.choice);
    host_.clearCalls();
    for (int i = 0; i < c.times; ++i) {
      EXPECT_EQ(wait(controller().reconnectAvoiding(c.avoided, c.group)), c.reconnects);
    }
    EXPECT_EQ(controller().autoAttempt(), c.reconnects ? c.times : 0);
    EXPECT_EQ(controller().groupFailures(), c.failures);
    std::vector<QString> expected;
    // Each reconnect adds one full stop, prepare, start sequence, so two calls give six entries;
    // without a reconnect the list stays empty.
    for (int i = 0; c.reconnects && i < c.times; ++i)
      expected.insert(expected.end(), {"stopVpn", "prepare", "startVpn"});
    EXPECT_EQ(tunnelCalls(), expected);
  }
}

// The screens watch the server list's holder: a re-provisioned node and an
// imported device configuration show there at once.
TEST_F(UpkeepTest, ServerChangesReachTheListsHolder) {
  storeServers({vless("managed-7"), Server::wireGuard({.id = "old-device",
                                                       .name = "Amsterdam Server",
                                                       .address = "old.example",
                                                       .port = 51820,
                                                       .privateKey = "k",
                                                       .peerPublicKey = "p"})});
  wait(container().settings().managedServerIds().add("old-device"));
  ServersNotifier& list = container().settings().servers();
  // Loads the list into the holder before the changes. It is not built again afterwards, so the
  // later checks pass only if the operations update the holder themselves.
  wait(list.build());
  // Turns the held list into lines such as "managed-7 wg Node 7", so that order, id, type and name
  // are compared at once.
  auto shown = [&] {
    std::vector<std::string> out;
    for (const Server& s : list.state().get().valueOrThrow()) {
      out.push_back(s.id() + (s.is<WireGuardServer>() ? " wg " : " vless ") + s.name());
    }
    return out;
  };

  provisionAnswers(kNodeConf);
  ASSERT_TRUE(wait(controller().reprovisionNode("managed-7")));
  // The node is replaced in its old position, ahead of the device configuration.
  EXPECT_EQ(shown(), (std::vector<std::string>{"managed-7 wg Node 7", "old-device wg Amsterdam Server"}));

  // The new device configuration replaces the old import.
  service_.setReply("POST", "/app/devices/slot-a/reprovision", fake::Reply::json({{"config", kNodeConf}}));
  ASSERT_TRUE(wait(controller().fetchFreshConfig()));
  const std::vector<std::string> after = shown();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], "managed-7 wg Node 7");
  // The id of the import is not known beforehand, so the line is checked by its ending and by not
  // being the old id.
  EXPECT_FALSE(after[1].starts_with("old-device")) << after[1];
  EXPECT_TRUE(after[1].ends_with(" wg Amsterdam Server")) << after[1];
}

// A new device configuration replaces only what earlier imports made: a
// server of the user's own and one of the service's list that bear the
// same name stay, and so does a selection of the user's own.
TEST_F(UpkeepTest, AnImportReplacesOnlyEarlierImports) {
  // The servers share one name, so a replacement that went by name alone would remove all three.
  const auto named = [](const std::string& id) {
    return Server::wireGuard({.id = id,
                              .name = "Amsterdam Server",
                              .address = id + ".example",
                              .port = 51820,
                              .privateKey = "k",
                              .peerPublicKey = "p"});
  };
  storeServers({named("earlier-import"), named("users-own"), named("managed-3")});
  // Two servers are in the managed list, yet only earlier-import may go: managed-3 has the id form
  // of a node from the service's list.
  for (const char* id : {"earlier-import", "managed-3"}) wait(container().settings().managedServerIds().add(id));
  choose("users-own");
  service_.setReply("POST", "/app/devices/slot-a/reprovision", fake::Reply::json({{"config", kNodeConf}}));
  ASSERT_TRUE(wait(controller().fetchFreshConfig()));
  std::vector<std::string> ids;
  for (const Server& s : container().settings().serverRepository().getAll()) ids.push_back(s.id());
  ASSERT_EQ(ids.size(), 3u);
  // The servers that stay keep their order and the new import comes last.
  EXPECT_EQ(ids[0], "users-own");
  EXPECT_EQ(ids[1], "managed-3");
  EXPECT_NE(ids[2], "earlier-import");
  EXPECT_EQ(container().settings().defaultServerId().value(), "users-own");
  std::vector<std::string> managed = container().settings().managedServerIds().value();
  // Both sides are sorted, so the test does not depend on the order of the managed ids.
  std::sort(managed.begin(), managed.end());
  std::vector<std::string> expected{"managed-3", ids[2]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(managed, expected);
}

}  // namespace
}  // namespace ql::test
