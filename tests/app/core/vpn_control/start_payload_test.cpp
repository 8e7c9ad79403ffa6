/*
 * Checks how start inputs become a sing-box configuration builder and then the payload handed to
 * the engine. The tests take the shared inputs from base(), change a few fields and compare the
 * builder's fields, the payload's fields or the configuration text parsed back as JSON. Builder
 * and payload are made separately from the same inputs, so a rule can be checked before and after
 * it is turned into text.
 */
#include "app/core/vpn_control/start_payload.h"

#include "app/core/util/json.h"
#include "tests/app/core/vpn/choice_fixtures.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// own: an own server with the home LAN 192.168.7.0/24 behind it; far: a
// rented server; wg: a WireGuard server.
StartPayloadInputs base() {
  StartPayloadInputs in;
  in.servers = {vless("own"), vless("far"), wireGuard("managed-1")};
  in.ownServerIds = {"own"};
  // "blank" has an empty subnet and is not in the server list, so its entry must not show up as a
  // CIDR: the cases expect the one "own" subnet or none.
  in.homeLanSubnets = {{"own", "192.168.7.0/24"}, {"blank", ""}};
  return in;
}

struct HomeCase {
  const char* name;
  std::optional<std::string> homeRoute;
  std::optional<std::string> chosen;
  std::vector<std::string> cidrs;
  // Empty when the LAN needs no separate hop. With home route and chosen server both "own", the
  // CIDR is kept but no route server is named.
  std::optional<std::string> routeServer;
  bool directDefault;
};

TEST(StartPayload, HomeLanRoute) {
  const std::vector<HomeCase> cases{
      {"home route through another server", "own", "far", {"192.168.7.0/24"}, "own", false},
      {"home route through the chosen server itself", "own", "own", {"192.168.7.0/24"}, std::nullopt, false},
      {"connecting to an own server reaches its LAN", std::nullopt, "own", {"192.168.7.0/24"}, std::nullopt, false},
      {"no server chosen: direct by default, the LAN through the own server",
       "own",
       std::nullopt,
       {"192.168.7.0/24"},
       "own",
       true},
      {"no home route and a rented server", std::nullopt, "far", {}, std::nullopt, false},
      {"home route server without a subnet", "far", "far", {}, std::nullopt, false},
      {"home route server not in the list", "gone", "far", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPayloadInputs in = base();
    in.homeRouteServerId = c.homeRoute;
    in.chosenId = c.chosen;
    const SingBoxConfigBuilder b = startPayloadBuilder(in);
    EXPECT_EQ(b.homeLanCidrs, c.cidrs);
    EXPECT_EQ(b.homeRouteServerId, c.routeServer);
    EXPECT_EQ(b.directDefault, c.directDefault);
    const StartPayload p = buildStartPayload(in);
    // The payload holds one subnet as plain text, so an empty CIDR list becomes an empty string.
    EXPECT_EQ(p.homeLanSubnet, c.cidrs.empty() ? "" : c.cidrs.front());
    EXPECT_EQ(p.engine, "singbox");
    EXPECT_EQ(p.homeLanProbe, "");
  }
}

// On this platform the configuration that goes out keeps the LAN off the
// tunnel, except the home LAN the own server reaches.
TEST(StartPayload, TheTunInboundKeepsLocalRangesOffTheTunnelOnLinux) {
#ifndef __linux__
  GTEST_SKIP() << "the Linux TUN settings";
#endif
  StartPayloadInputs in = base();
  in.homeRouteServerId = "own";
  in.chosenId = "far";
  const auto tun = OrderedJson::parse(buildStartPayload(in).config)["inbounds"][0];
  EXPECT_EQ(tun["interface_name"], "quilvpn0");
  EXPECT_EQ(tun["route_exclude_address"],
            OrderedJson::parse(R"(["10.0.0.0/8","172.16.0.0/12","169.254.0.0/16","224.0.0.0/4"])"));
}

TEST(StartPayload, MtuDnsAndFixedSettings) {
  StartPayloadInputs in = base();
  // Only the WireGuard server gets 1420; a VLESS server, no choice and an id that is not in the
  // list all get 1280.
  for (const auto& [chosen, mtu] : std::vector<std::pair<std::optional<std::string>, int>>{
           {"managed-1", 1420}, {"far", 1280}, {std::nullopt, 1280}, {"unknown", 1280}}) {
    in.chosenId = chosen;
    const SingBoxConfigBuilder b = startPayloadBuilder(in);
    EXPECT_EQ(b.tunMtu, mtu) << chosen.value_or("none");
    EXPECT_TRUE(b.probeInboundsEnabled);
    EXPECT_TRUE(b.geoipRuEnabled);
#ifdef __linux__
    EXPECT_TRUE(b.isLinux);
#else
    EXPECT_FALSE(b.isLinux);
#endif
    EXPECT_EQ(b.logLevel, "warn");
  }
  // chosenId still holds "unknown" from the last round, so isDirect is tested together with a
  // chosen id.
  in.isDirect = true;
  EXPECT_TRUE(startPayloadBuilder(in).directDefault);

  for (const AdBlockMode mode : {AdBlockMode::off, AdBlockMode::builtinDomains, AdBlockMode::geosite}) {
    in.adBlockMode = mode;
    EXPECT_TRUE(buildStartPayload(in).dnsServers.empty());
  }
  in.adBlockMode = AdBlockMode::adguardDns;
  in.endpoints.adguardDnsPrimary = "127.0.0.53";
  in.endpoints.adguardDnsSecondary = "::1";
  EXPECT_EQ(buildStartPayload(in).dnsServers, (std::vector<std::string>{"127.0.0.53", "::1"}));
}

}  // namespace
}  // namespace ql::test
