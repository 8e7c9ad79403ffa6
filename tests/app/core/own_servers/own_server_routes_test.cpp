#include "app/core/own_servers/own_server_routes.h"

#include "app/core/myserver/id_value_entries.h"
#include "app/core/myserver/self_server_config.h"
#include "app/core/myserver/self_server_repository.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/storage/servers_notifier.h"
#include "tests/app/core/vpn_control/controller_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {
namespace {

std::string vlessLink(const std::string& uuid, const std::string& name, const std::string& query = "") {
  return "vless://" + uuid + "@home.example.net:443?security=reality&pbk=PBK&type=tcp" + query + "#" + name;
}

const char* kWgFile =
    "# lan=192.168.1.0/24\n[Interface]\nPrivateKey = K\nAddress = 10.66.0.2/32\n"
    "[Peer]\nPublicKey = P\nEndpoint = home.example.net:51820\n";

class OwnServerRoutesTest : public ControllerTest {
 protected:
  OwnServerRoutesTest() {
    options_.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    options_.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
    options_.network.externalIp.services = {};
    options_.network.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  }
  ~OwnServerRoutesTest() override {
    routes_.reset();
    vless_.reset();
  }

  SelfServerController& vlessController() {
    if (!vless_) {
      vless_ =
          std::make_unique<SelfServerController>(container().core().vpnPlatformChannel(), *prefs_, secure_, options_);
    }
    return *vless_;
  }
  OwnServerRoutes& routes() {
    if (!routes_)
      routes_ = std::make_unique<OwnServerRoutes>(container().vpn(), controller(), vlessController(), secure_);
    return *routes_;
  }
  SelfServerRepository repo() { return SelfServerRepository(*prefs_, secure_); }
  SettingsServices& settings() { return container().settings(); }

  std::vector<Server> listed() {
    wait(settings().servers().build());
    return settings().servers().state().get().value.value_or(std::vector<Server>{});
  }
  std::string add(const std::string& link, std::optional<std::string> name = std::nullopt) {
    return wait(routes().addFromLink(link, std::move(name)));
  }
  std::optional<std::string> subnetOf(const std::string& id) {
    const IdValueEntries entries = IdValueEntries::parse(settings().homeLanSubnets().value());
    const std::string* found = entries.find(id);
    return found ? std::optional<std::string>(*found) : std::nullopt;
  }

  OwnServerOptions options_;
  std::unique_ptr<SelfServerController> vless_;
  std::unique_ptr<OwnServerRoutes> routes_;
};

TEST_F(OwnServerRoutesTest, ImportsDeduplicateByAddressPortAndCredential) {
  storeServers({vless("foreign-1", "de.example.net")});
  // The holders are watched before the imports, as a screen would.
  EXPECT_TRUE(settings().myServerIds().value().empty());

  const std::string first = add(vlessLink("11111111-1111-4111-8111-111111111111", "Home"));
  const std::string again = add(vlessLink("11111111-1111-4111-8111-111111111111", "Old"), std::string("Cottage"));
  EXPECT_EQ(again, first);
  const std::string other = add(vlessLink("22222222-2222-4222-8222-222222222222", "Other"));
  EXPECT_NE(other, first);

  const std::vector<Server> list = listed();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].id(), first);
  EXPECT_EQ(list[1].name(), "Cottage");
  EXPECT_EQ(list[2].id(), other);
  EXPECT_EQ(settings().myServerIds().value(), (StringList{first, other}));
  EXPECT_EQ(repo().myServerIds(), (StringList{first, other}));
}

TEST_F(OwnServerRoutesTest, HomeNetworkComesFromTheLinkOrTheClientFileAndMustBePrivate) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> subnet;  // none: the import is refused
  };
  const Case cases[] = {
      {"a link's lan", vlessLink("a1", "A", "&lan=192.168.1.0%2F24"), "192.168.1.0/24"},
      {"a link's carrier-grade NAT lan", vlessLink("a2", "A", "&lan=100.64.10.0%2F24"), "100.64.10.0/24"},
      {"a link with a raw name", vlessLink("a7", "Мой дом 2", "&lan=10.1.0.0%2F16"), "10.1.0.0/16"},
      {"a client file's comment", kWgFile, "192.168.1.0/24"},
      {"a link without lan", vlessLink("a3", "A"), ""},
      {"a public network", vlessLink("a4", "A", "&lan=0.0.0.0%2F1"), std::nullopt},
      {"a private range widened", vlessLink("a5", "A", "&lan=192.0.0.0%2F2"), std::nullopt},
      {"no network at all", vlessLink("a6", "A", "&lan=home"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = listed().size();
    if (!c.subnet) {
      EXPECT_THROW(add(c.text), PublicLanSubnet);
      EXPECT_EQ(listed().size(), before);
      EXPECT_EQ(settings().myServerIds().value().size(), before);
      continue;
    }
    const std::string id = add(c.text);
    EXPECT_EQ(subnetOf(id).value_or(""), *c.subnet);
  }
}

TEST_F(OwnServerRoutesTest, ATextTheParserRefusesStoresNothing) {
  EXPECT_ANY_THROW(add("vless://no-port-here"));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(repo().myServerIds().empty());
}

TEST_F(OwnServerRoutesTest, LanSubnetsAndProbesAreTrimmedStoredOrRemoved) {
  const std::string id = add(vlessLink("b1", "B"));
  wait(routes().setLanSubnet(id, "  10.0.5.0/24 "));
  EXPECT_EQ(subnetOf(id), "10.0.5.0/24");
  EXPECT_THROW(wait(routes().setLanSubnet(id, "8.8.8.0/24")), PublicLanSubnet);
  EXPECT_EQ(subnetOf(id), "10.0.5.0/24");
  wait(routes().setLanSubnet(id, "   "));
  EXPECT_EQ(subnetOf(id), std::nullopt);

  wait(routes().setLanProbe(id, " 192.168.1.10:445 "));
  EXPECT_EQ(settings().homeLanProbes().value(), StringList{id + "=192.168.1.10:445"});
  wait(routes().setLanProbe(id, ""));
  EXPECT_TRUE(settings().homeLanProbes().value().empty());
}

TEST_F(OwnServerRoutesTest, TurningTheExitOffMovesTheChoiceAndMakesTheServerTheHomeRoute) {
  struct Case {
    const char* what;
    StringList exits;  // enabled in this order
    std::optional<std::string> choice;
    std::optional<std::string> choiceAfter;
  };
  const Case cases[] = {
      {"to the next exit", {"x", "y"}, "x", "y"},
      {"to the automatic foreign choice", {"x"}, "x", "__auto_foreign__"},
      {"another choice stays", {"x", "y"}, "y", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& id : repo().internetRouteServerIds()) (void)repo().setInternetRouteEnabled(id, false);
    for (const std::string& id : c.exits) (void)repo().setInternetRouteEnabled(id, true);
    (void)repo().setHomeRouteServerId(std::nullopt);
    settings().internetRouteServerIds().rebuild();
    choose(c.choice);

    wait(routes().setInternetViaServer("x", false));
    EXPECT_EQ(settings().defaultServerId().value(), c.choiceAfter);
    EXPECT_EQ(settings().homeRouteServerId().value(), "x");
    const StringList exits = settings().internetRouteServerIds().value();
    EXPECT_EQ(std::count(exits.begin(), exits.end(), "x"), 0);
  }
  // The tunnel was down throughout: turning an exit off connects nothing.
  EXPECT_TRUE(starts().empty());
}

TEST_F(OwnServerRoutesTest, TurningTheExitOnLeavesTheHomeRouteAndConnectsThroughTheServer) {
  const std::string id = add(vlessLink("c1", "C"));
  (void)repo().setHomeRouteServerId(id);
  wait(routes().setInternetViaServer(id, true));
  EXPECT_EQ(settings().homeRouteServerId().value(), std::nullopt);
  EXPECT_EQ(settings().internetRouteServerIds().value(), StringList{id});
  EXPECT_EQ(settings().defaultServerId().value(), id);
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"prepare", "startVpn"}));
}

TEST_F(OwnServerRoutesTest, ConnectingToASavedServerTakesTheRoleItHas) {
  storeServers({vless("foreign-1", "de.example.net")});
  const std::string exit = add(vlessLink("d1", "Exit"));
  const std::string home = add(vlessLink("d2", "Home"));
  (void)repo().setInternetRouteEnabled(exit, true);
  choose(std::string("foreign-1"));

  // Not an exit: the home route, the choice stays.
  wait(routes().connectToSaved(home));
  EXPECT_EQ(settings().homeRouteServerId().value(), home);
  EXPECT_EQ(settings().defaultServerId().value(), "foreign-1");
  EXPECT_EQ(starts().size(), 1u);

  // An exit: the choice, and the home route is left alone unless it names it.
  wait(routes().connectToSaved(exit));
  EXPECT_EQ(settings().defaultServerId().value(), exit);
  EXPECT_EQ(settings().homeRouteServerId().value(), home);
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(OwnServerRoutesTest, ForgetClearsTheServersEntriesAndItsListEntry) {
  const std::string id = add(vlessLink("e1", "E", "&lan=192.168.7.0%2F24"));
  const std::string kept = add(vlessLink("e2", "Kept", "&lan=192.168.8.0%2F24"));
  wait(routes().setLanProbe(id, "192.168.7.2:22"));
  (void)repo().setInternetRouteEnabled(id, true);
  (void)repo().setHomeRouteServerId(id);
  (void)repo().setLocalServerId(id);

  wait(routes().forget(id));
  EXPECT_EQ(settings().myServerIds().value(), StringList{kept});
  EXPECT_EQ(settings().homeRouteServerId().value(), std::nullopt);
  EXPECT_TRUE(settings().internetRouteServerIds().value().empty());
  EXPECT_EQ(settings().homeLanSubnets().value(), StringList{kept + "=192.168.8.0/24"});
  EXPECT_TRUE(settings().homeLanProbes().value().empty());
  EXPECT_EQ(repo().localServerId(), std::nullopt);
  const std::vector<Server> list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id(), kept);
}

TEST_F(OwnServerRoutesTest, ClearHomeRoute) {
  (void)repo().setHomeRouteServerId("h");
  EXPECT_EQ(settings().homeRouteServerId().value(), "h");
  wait(routes().clearHomeRoute());
  EXPECT_EQ(settings().homeRouteServerId().value(), std::nullopt);
}

TEST_F(OwnServerRoutesTest, ThisComputersServerWithoutAnAddressIsNotReady) {
  wait(vlessController().build());
  try {
    (void)wait(routes().connectToThisServer());
    FAIL() << "connected without a link";
  } catch (const SelfServerLinkNotReady& e) {
    EXPECT_STREQ(e.what(), "link is not ready");
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(tunnelCalls().empty());
}

TEST_F(OwnServerRoutesTest, ThisComputersServerIsAddedOnceAndConnected) {
  SelfServerParams params;
  params.uuid = "33333333-3333-4333-8333-333333333333";
  params.privateKey = "private";
  params.publicKey = "public";
  wait(repo().save(params));
  (void)repo().setExternalHost(std::string("203.0.113.7"));
  wait(vlessController().build());
  ASSERT_TRUE(vlessController().currentLink());

  const std::string id = wait(routes().connectToThisServer());
  (void)repo().setHomeRouteServerId(id);
  EXPECT_EQ(wait(routes().connectToThisServer()), id);
  EXPECT_EQ(repo().localServerId(), id);
  EXPECT_EQ(settings().myServerIds().value(), StringList{id});
  EXPECT_EQ(settings().homeRouteServerId().value(), std::nullopt);
  EXPECT_EQ(settings().defaultServerId().value(), id);
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].address(), "203.0.113.7");
  EXPECT_EQ(starts().size(), 2u);

  // A rename of this computer's entry is its server's name too.
  wait(routes().renameServer(id, "  Study  "));
  EXPECT_EQ(listed()[0].name(), "Study");
  EXPECT_EQ(vlessController().current().params.name, "Study");
  EXPECT_EQ(wait(repo().load()).name, "Study");
  wait(routes().renameServer(id, "   "));
  EXPECT_EQ(listed()[0].name(), "Study");
}

}  // namespace
}  // namespace ql::test
