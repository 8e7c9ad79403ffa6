/*
 * Checks the whole engine document that SingBoxConfigBuilder produces from its public fields:
 * outbounds and endpoints, the order of route rules, DNS, inbounds, rule sets, and the warnings
 * logged for dropped values. Most tests fill a builder, pass it through build(), which also runs
 * the general invariant check, and then compare parts of the JSON by pointer. Rule order is
 * compared by index or as a whole array, because the engine takes rules in sequence. The JSON type
 * keeps insertion order, so comparing objects also compares the order of their keys. The logging
 * tests share one global list of captured warnings, which has to be cleared before each capture.
 */
#include "app/core/vpn/sing_box_config_builder.h"

#include "builder_fixtures.h"
#include "config_invariants.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace ql::test {
namespace {

using J = OrderedJson;

// Takes the builder by non-const reference because building changes it: repeated ids are removed
// from b.servers. The check is an EXPECT since the fatal ASSERT form cannot be used in a function
// that returns a value.
J build(SingBoxConfigBuilder& b) {
  J doc = b.buildJson();
  const auto violations = configViolations(doc);
  EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
  return doc;
}

// Each element must carry a "tag": operator[] on a const object does not add a missing key, and
// reading one is undefined.
std::vector<std::string> tagsOf(const J& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(o["tag"].get<std::string>());
  return out;
}

// Keys come out in insertion order, so comparing the result with a vector checks the order as well
// as the names.
std::vector<std::string> keysOf(const J& obj) {
  std::vector<std::string> out;
  for (const auto& item : obj.items()) out.push_back(item.key());
  return out;
}

// The rules after "sniff" and "hijack-dns", the private-range rule and the
// IPv6 reject, which every document has.
J optionalRules(const J& doc) {
  // Starts as an explicit array, because a default-constructed value is null and would not equal
  // the "[]" some cases expect.
  J out = J::array();
  for (const auto& r : doc["/route/rules"_json_pointer]) {
    if (r == J{{"action", "sniff"}} || r == J{{"protocol", "dns"}, {"action", "hijack-dns"}}) continue;
    // Both rules are recognised by their first range only. A test whose own rule begins with one
    // of these two ranges would see it filtered out here too. The contains() test must come first,
    // as the rule is const and may have no "ip_cidr".
    if (r.contains("ip_cidr") && (r["ip_cidr"][0] == "10.0.0.0/8" || r["ip_cidr"][0] == "2000::/3")) continue;
    out.push_back(r);
  }
  return out;
}

// With nothing to tunnel through, the final route is "direct" and the DNS server has no detour.
TEST(SingBoxConfigBuilder, NoServersGivesADirectOnlyDocument) {
  SingBoxConfigBuilder b;
  const J doc = build(b);
  // There is no "endpoints" key at all, rather than an empty array, when no WireGuard server is
  // present.
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"log", "dns", "inbounds", "outbounds", "route"}));
  EXPECT_EQ(doc["outbounds"], J::parse(R"([{"type":"direct","tag":"direct"}])"));
  EXPECT_EQ(doc["/dns/servers"_json_pointer], J::parse(R"([{"type":"udp","tag":"dns-remote","server":"1.1.1.1"}])"));
  EXPECT_EQ(doc["/dns/final"_json_pointer], "dns-remote");
  EXPECT_EQ(doc["/dns/strategy"_json_pointer], "ipv4_only");
  EXPECT_EQ(doc["/route/final"_json_pointer], "direct");
  EXPECT_EQ(doc["log"], J::parse(R"({"level":"warn","timestamp":true})"));
  // The fixed rules, in the order the engine evaluates them.
  EXPECT_EQ(doc["/route/rules"_json_pointer], J::parse(R"([
    {"action":"sniff"},
    {"protocol":"dns","action":"hijack-dns"},
    {"ip_cidr":["10.0.0.0/8","172.16.0.0/12","192.168.0.0/16","169.254.0.0/16"],"outbound":"direct"},
    {"ip_cidr":["2000::/3"],"action":"reject"}])"));
  // "rule_set" is likewise left out when no rule refers to one.
  EXPECT_EQ(keysOf(doc["route"]), (std::vector<std::string>{"rules", "final", "auto_detect_interface"}));
  EXPECT_EQ(doc["inbounds"], J::parse(R"([
    {"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1280,"auto_route":true,"strict_route":false,"stack":"gvisor"},
    {"type":"socks","tag":"probe-in","listen":"127.0.0.1","listen_port":10809}])"));
}

// The output order is vless, shadowsocks, trojan, vmess, hysteria2, tuic, then "direct", whatever
// the input order; within one protocol the list order stays. WireGuard servers go to "endpoints"
// instead.
TEST(SingBoxConfigBuilder, OutboundsGroupByProtocolInFixedOrderAndKeepTheFirstOfARepeatedId) {
  SingBoxConfigBuilder b;
  // Two ids repeat across protocols: "dup" is first a trojan and later a vless server, "w1" first
  // WireGuard and later vless. Ids must be unique over the whole list, since the tag is made from
  // the id alone.
  b.servers = {tuic("t1"),      wireGuard("w1"), vmess("m1"), vless("v1"),     trojan("dup"), shadowsocks("s1"),
               hysteria2("h1"), vless("dup"),    vless("v2"), wireGuard("w2"), vless("w1")};
  const J doc = build(b);
  EXPECT_EQ(tagsOf(doc["outbounds"]), (std::vector<std::string>{"srv-v1", "srv-v2", "srv-s1", "srv-dup", "srv-m1",
                                                                "srv-h1", "srv-t1", "direct"}));
  // Index 3 is srv-dup; its type shows that the earlier entry won.
  EXPECT_EQ(doc["/outbounds/3/type"_json_pointer], "trojan");
  EXPECT_EQ(tagsOf(doc["endpoints"]), (std::vector<std::string>{"srv-w1", "srv-w2"}));
  // Eleven entries went in and the two later repeats were removed from the builder's own list.
  EXPECT_EQ(b.servers.size(), 9u);
  // Building again gives the same text.
  EXPECT_EQ(b.buildJsonString(), doc.dump(2));
}

// The order of precedence is the direct flag, then a selected id that exists, then the first
// server in the list, then "direct" when the list is empty.
TEST(SingBoxConfigBuilder, DefaultTagResolution) {
  struct Case {
    const char* name;
    bool directDefault;
    std::optional<std::string> selected;
    std::vector<Server> servers;
    std::string expected;
  };
  // In the fourth case the WireGuard server stands first in the list and becomes the default,
  // although it is written under "endpoints" and vless "b" is the first outbound. The fallback
  // follows the list, not the document.
  const std::vector<Case> cases = {
      {"direct wins over a selection", true, "b", {vless("a"), vless("b")}, "direct"},
      {"selected server", false, "b", {vless("a"), vless("b")}, "srv-b"},
      {"unknown selection falls back to the first", false, "zz", {trojan("a"), vless("b")}, "srv-a"},
      {"no selection takes the first in list order", false, std::nullopt, {wireGuard("w"), vless("b")}, "srv-w"},
      {"no servers", false, "a", {}, "direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingBoxConfigBuilder b;
    b.directDefault = c.directDefault;
    b.selectedServerId = c.selected;
    b.servers = c.servers;
    const J doc = build(b);
    EXPECT_EQ(doc["/route/final"_json_pointer], c.expected);
    // DNS queries take the same way as the default route. For "direct" the key has to be absent,
    // not set to "direct".
    const J& dns = doc["/dns/servers/0"_json_pointer];
    if (c.expected == "direct") {
      EXPECT_FALSE(dns.contains("detour"));
    } else {
      EXPECT_EQ(dns["detour"], c.expected);
    }
  }
}

// A route or a detour can name an endpoint's tag just as it names an outbound's, so the selected
// server needs no entry among the outbounds.
TEST(SingBoxConfigBuilder, SelectedWireGuardServerIsAnEndpointCarryingTheTunnel) {
  SingBoxConfigBuilder b;
  b.servers = {vless("v"), wireGuard("w")};
  b.selectedServerId = "w";
  // One value serves both ends: the tun inbound takes it, and so does an endpoint whose server has
  // no MTU of its own.
  b.tunMtu = 1420;
  const J doc = build(b);
  EXPECT_EQ(tagsOf(doc["outbounds"]), (std::vector<std::string>{"srv-v", "direct"}));
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"log", "dns", "inbounds", "outbounds", "endpoints", "route"}));
  EXPECT_EQ(doc["/endpoints/0/tag"_json_pointer], "srv-w");
  EXPECT_EQ(doc["/endpoints/0/mtu"_json_pointer], 1420);
  EXPECT_EQ(doc["/inbounds/0/mtu"_json_pointer], 1420);
  EXPECT_EQ(doc["/route/final"_json_pointer], "srv-w");
  EXPECT_EQ(doc["/dns/servers/0/detour"_json_pointer], "srv-w");
}

// A pool needs at least two usable members after unknown, repeated and WireGuard ids are dropped.
// With fewer, the default falls back to the ordinary selection and no group is written.
TEST(SingBoxConfigBuilder, AutomaticPool) {
  struct Case {
    const char* name;
    std::vector<std::string> poolIds;
    std::optional<std::string> selected;
    std::vector<std::string> expectedMembers;  // empty: no pool
    std::string expectedFinal;
  };
  // Servers: v1, w (WireGuard), v2, t.
  const std::vector<Case> cases = {
      {"empty pool", {}, "v2", {}, "srv-v2"},
      {"one id is no pool", {"v1"}, "v2", {}, "srv-v2"},
      {"WireGuard never joins, so one usable member is no pool", {"w", "v1"}, "v1", {}, "srv-v1"},
      {"selected member leads, others follow list order",
       {"t", "v1", "w", "v2"},
       "v2",
       {"srv-v2", "srv-v1", "srv-t"},
       "auto-select"},
      {"selection outside the pool keeps list order", {"t", "v2"}, "v1", {"srv-v2", "srv-t"}, "auto-select"},
      {"unknown and repeated ids are ignored",
       {"v1", "nope", "v1", "t"},
       std::nullopt,
       {"srv-v1", "srv-t"},
       "auto-select"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingBoxConfigBuilder b;
    // List order without the WireGuard server is v1, v2, t. For the ids t, v1, w, v2 with v2
    // selected, w drops out, v2 moves to the front and the rest follow the list: v2, v1, t. The
    // order of the pool ids themselves does not count.
    b.servers = {vless("v1"), wireGuard("w"), vless("v2"), trojan("t")};
    b.autoPoolIds = c.poolIds;
    b.selectedServerId = c.selected;
    const J doc = build(b);
    // The group is written after "direct", so the last outbound tells whether there is a pool.
    const J& last = doc["outbounds"].back();
    if (c.expectedMembers.empty()) {
      EXPECT_EQ(last["tag"], "direct");
    } else {
      // The whole object is compared, so a changed probe interval or tolerance, or another key
      // order, fails here.
      EXPECT_EQ(last, J({{"type", "urltest"},
                         {"tag", "auto-select"},
                         {"outbounds", c.expectedMembers},
                         {"url", "https://www.gstatic.com/generate_204"},
                         {"interval", "20s"},
                         {"tolerance", 100},
                         {"idle_timeout", "10m"}}));
      EXPECT_EQ(doc["/dns/servers/0/detour"_json_pointer], "auto-select");
    }
    EXPECT_EQ(doc["/route/final"_json_pointer], c.expectedFinal);
  }
}

// Each accepted id gets a loopback inbound of its own and a rule tying that inbound to one server,
// up to three of them.
TEST(SingBoxConfigBuilder, AlternativeProbeInboundsAndRules) {
  struct Case {
    const char* name;
    std::vector<std::string> altIds;
    std::vector<std::string> poolIds;
    std::vector<std::string> expectedTags;
  };
  // Servers a, b, c, d, e; "a" is selected.
  const std::vector<Case> cases = {
      {"none", {}, {}, {}},
      {"one", {"b"}, {}, {"srv-b"}},
      {"only three of four", {"b", "c", "d", "e"}, {}, {"srv-b", "srv-c", "srv-d"}},
      {"default, unknown and repeated ids are skipped without using a slot",
       {"a", "x", "b", "b", "c", "d", "e"},
       {},
       {"srv-b", "srv-c", "srv-d"}},
      {"with a pool the default is auto-select, so the selected server may be probed",
       {"a", "b"},
       {"a", "b"},
       {"srv-a", "srv-b"}},
  };
  // Trace of the fourth case: "a" is already the default, "x" does not exist and the second "b" is
  // a repeat, so b, c and d take slots 0, 1 and 2 with ports 10810, 10811 and 10812, and "e" finds
  // no slot. A WireGuard server such as "d" can be probed although it cannot join a pool.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingBoxConfigBuilder b;
    b.servers = {vless("a"), vless("b"), trojan("c"), wireGuard("d"), vless("e")};
    b.selectedServerId = "a";
    b.altProbeIds = c.altIds;
    b.autoPoolIds = c.poolIds;
    const J doc = build(b);
    const J& inbounds = doc["inbounds"];
    // The fixed two are tun-in and probe-in. This has to be an ASSERT, because the loop below
    // indexes up to this size.
    ASSERT_EQ(inbounds.size(), 2 + c.expectedTags.size());
    const J& rules = doc["/route/rules"_json_pointer];
    for (std::size_t i = 0; i < c.expectedTags.size(); ++i) {
      // The number counts accepted servers, not positions in altProbeIds, so skipped ids leave no
      // gap in tags or ports.
      const std::string inTag = "probe-alt-in-" + std::to_string(i);
      EXPECT_EQ(inbounds[2 + i], J({{"type", "socks"},
                                    {"tag", inTag},
                                    {"listen", "127.0.0.1"},
                                    {"listen_port", 10810 + static_cast<int>(i)}}));
      // Right after "hijack-dns", before any other routing can catch the traffic.
      EXPECT_EQ(rules[2 + i], J({{"inbound", {inTag}}, {"outbound", c.expectedTags[i]}}));
    }
    // The private-range rule follows directly, which shows that no extra probe rule was written.
    EXPECT_EQ(rules[2 + c.expectedTags.size()]["ip_cidr"][0], "10.0.0.0/8");
  }
}

// The switch removes the ordinary probe inbound along with the alternative ones, and no rule may
// be left pointing at an inbound that does not exist.
TEST(SingBoxConfigBuilder, ProbeInboundsCanBeTurnedOff) {
  SingBoxConfigBuilder b;
  b.servers = {vless("a"), vless("b")};
  b.altProbeIds = {"b"};
  b.probeInboundsEnabled = false;
  const J doc = build(b);
  EXPECT_EQ(tagsOf(doc["inbounds"]), (std::vector<std::string>{"tun-in"}));
  for (const auto& r : doc["/route/rules"_json_pointer]) EXPECT_FALSE(r.contains("inbound"));
}

TEST(SingBoxConfigBuilder, HomeLanRoute) {
  struct Case {
    const char* name;
    std::optional<std::string> homeServer;
    std::string expectedOutbound;
  };
  // "home" is a WireGuard server, so the first case also covers a rule that names an endpoint. The
  // other two cases end at the default, srv-sel.
  const std::vector<Case> cases = {
      {"through the own server", "home", "srv-home"},
      {"own server is the selected one (absent)", std::nullopt, "srv-sel"},
      {"unknown own server falls back to the default", "gone", "srv-sel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingBoxConfigBuilder b;
    b.servers = {vless("sel"), wireGuard("home")};
    b.selectedServerId = "sel";
    b.homeLanCidrs = {"192.168.1.0/24"};
    b.homeRouteServerId = c.homeServer;
    const J doc = build(b);
    // Before the private ranges go direct, so the home LAN wins.
    EXPECT_EQ(doc["/route/rules/2"_json_pointer],
              J({{"ip_cidr", {"192.168.1.0/24"}}, {"outbound", c.expectedOutbound}}));
  }
}

// An entry becomes an address range only if it is a valid address, a slash and a plain decimal
// prefix length; other entries are treated as names. Blank entries and those starting with "#"
// after trimming are dropped.
TEST(SingBoxConfigBuilder, ForcedTunnelEntries) {
  SingBoxConfigBuilder b;
  b.servers = {vless("a")};
  // The near misses are a prefix that is no number, a missing address, a signed prefix, an octet
  // above 255 and a host name before the slash. Trimming also covers a no-break space, an
  // ideographic space and a byte order mark. The last literal is split in two because a hex escape
  // takes in as many hex digits as follow, so the "8" would otherwise become part of it.
  b.forceTunnelEntries = {"   ",
                          "  # comment",
                          "#x/24",
                          " 149.154.160.0/20 ",
                          "2001:b28:f23d::/48",
                          "YouTube.COM",
                          "Пример.РФ",
                          "10.1.2.3/abc",
                          "/24",
                          "1.2.3.4/+8",
                          "999.1.1.1/8",
                          "example.com",
                          "example.com",
                          "host.lan/24",
                          "fe80::1",
                          "1.2.3.4",
                          "\u00a0Pasted.example\u3000",
                          "\xef\xbb\xbf"
                          "8.8.8.0/24"};
  const J doc = build(b);
  // Ranges and names go into separate rules, because one rule holding both kinds would not keep
  // them apart in this comparison. Names are lower-cased, Cyrillic included, keep their order and
  // are not made unique. Each name appears once as is and once with a leading dot, which covers
  // subdomains without matching a longer word that merely ends the same way.
  EXPECT_EQ(optionalRules(doc), J::parse(R"([
    {"ip_cidr":["149.154.160.0/20","2001:b28:f23d::/48","8.8.8.0/24"],"outbound":"srv-a"},
    {"domain":["youtube.com","пример.рф","10.1.2.3/abc","/24","1.2.3.4/+8","999.1.1.1/8","example.com","example.com","host.lan/24","fe80::1","1.2.3.4","pasted.example"],
     "domain_suffix":[".youtube.com",".пример.рф",".10.1.2.3/abc","./24",".1.2.3.4/+8",".999.1.1.1/8",".example.com",".example.com",".host.lan/24",".fe80::1",".1.2.3.4",".pasted.example"],
     "outbound":"srv-a"}])"));
}

// Two rules can result, one for names and one for the geoip set, both with the same outbound:
// "direct" if the flag is set, otherwise the target server.
TEST(SingBoxConfigBuilder, RussianRouting) {
  struct Case {
    const char* name;
    bool ruDirect;
    std::optional<std::string> target;
    std::vector<std::string> domains;
    bool wide;
    bool geoip;
    const char* expectedRules;  // JSON
    bool expectRuleSet;
  };
  // Of the six names in the second case only ya.ru and vk.com survive: a space, an empty string, a
  // wildcard and non-ASCII letters each disqualify an entry. The forced tunnel list differs, as it
  // keeps Cyrillic names. A missing or unknown target suppresses the rules even with names and
  // geoip switched on, instead of sending the traffic to the default.
  const std::vector<Case> cases = {
      {"direct, wide zones only",
       true,
       std::nullopt,
       {},
       true,
       true,
       R"([{"domain_suffix":["ru","su","xn--p1ai"],"outbound":"direct"},{"rule_set":["geoip-ru"],"outbound":"direct"}])",
       true},
      {"through a server, bad entries dropped",
       false,
       "ru",
       {"ya.ru", "bad domain", "", "vk.com", "*.x.ru", "мир.рф"},
       false,
       true,
       R"([{"domain":["ya.ru","vk.com"],"domain_suffix":[".ya.ru",".vk.com"],"outbound":"srv-ru"},
           {"rule_set":["geoip-ru"],"outbound":"srv-ru"}])",
       true},
      {"unknown target writes nothing", false, "gone", {"ya.ru"}, true, true, "[]", false},
      {"no target writes nothing", false, std::nullopt, {"ya.ru"}, false, true, "[]", false},
      {"geoip off",
       true,
       std::nullopt,
       {"ya.ru"},
       false,
       false,
       R"([{"domain":["ya.ru"],"domain_suffix":[".ya.ru"],"outbound":"direct"}])",
       false},
      {"only geoip", true, "ru", {}, false, true, R"([{"rule_set":["geoip-ru"],"outbound":"direct"}])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingBoxConfigBuilder b;
    b.servers = {vless("main"), trojan("ru")};
    // The flag has precedence over a target: the last case sets both and expects "direct".
    b.ruDirect = c.ruDirect;
    b.ruTargetServerId = c.target;
    b.ruDomains = c.domains;
    b.ruWideDomains = c.wide;
    b.geoipRuEnabled = c.geoip;
    const J doc = build(b);
    EXPECT_EQ(optionalRules(doc), J::parse(c.expectedRules));
    // The set is declared only if a rule uses it. For the unknown target geoip is on, yet neither
    // rule nor set is written.
    if (c.expectRuleSet) {
      EXPECT_EQ(doc["/route/rule_set"_json_pointer], J::parse(R"([
        {"type":"local","tag":"geoip-ru","format":"binary","path":"__GEOIP_RU_SRS__"}])"));
    } else {
      EXPECT_FALSE(doc["route"].contains("rule_set"));
    }
  }
}

// adguardDns changes only the DNS part, while builtinDomains and geosite add one reject rule at
// the end. off changes nothing.
TEST(SingBoxConfigBuilder, AdBlockModes) {
  for (AdBlockMode mode :
       {AdBlockMode::off, AdBlockMode::adguardDns, AdBlockMode::builtinDomains, AdBlockMode::geosite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SingBoxConfigBuilder b;
    b.servers = {vless("a")};
    // Gives every mode a Russian geoip rule and its set, so the position of the ad rule relative
    // to them can be checked.
    b.ruDirect = true;
    b.adBlockMode = mode;
    const J doc = build(b);
    const J& dnsServers = doc["/dns/servers"_json_pointer];
    const J rules = optionalRules(doc);
    const J& lastRule = rules.back();
    // The fallback array makes a missing set show up as a wrong size; operator[] on the const
    // document could not report it.
    const J ruleSets = doc["route"].value("rule_set", J::array());
    if (mode == AdBlockMode::adguardDns) {
      // Both resolvers are reached through the default server, like the single one in the other
      // modes, and the first of them is the final one.
      EXPECT_EQ(dnsServers, J::parse(R"([
        {"type":"udp","tag":"dns-0","server":"94.140.14.14","detour":"srv-a"},
        {"type":"udp","tag":"dns-1","server":"94.140.15.15","detour":"srv-a"}])"));
      EXPECT_EQ(doc["/dns/final"_json_pointer], "dns-0");
    } else {
      EXPECT_EQ(tagsOf(dnsServers), std::vector<std::string>{"dns-remote"});
    }
    switch (mode) {
      case AdBlockMode::off:
      case AdBlockMode::adguardDns:
        EXPECT_EQ(lastRule["outbound"], "direct");  // the Russian geoip rule stays last
        EXPECT_EQ(ruleSets.size(), 1u);
        break;
      case AdBlockMode::builtinDomains: {
        EXPECT_EQ(lastRule["action"], "reject");
        const auto& domains = lastRule["domain"];
        EXPECT_EQ(domains.size(), SingBoxConfigBuilder::builtinAdDomains().size());
        EXPECT_NE(std::find(domains.begin(), domains.end(), "doubleclick.net"), domains.end());
        // The suffix list runs parallel to the names, each with a dot in front.
        EXPECT_EQ(lastRule["domain_suffix"][0], "." + domains[0].get<std::string>());
        EXPECT_EQ(ruleSets.size(), 1u);
        break;
      }
      case AdBlockMode::geosite:
        EXPECT_EQ(lastRule, J::parse(R"({"rule_set":["geosite-ads"],"action":"reject"})"));
        // The ad set is appended after the geoip one, in the same order as the rules that use
        // them.
        EXPECT_EQ(ruleSets, J::parse(R"([
          {"type":"local","tag":"geoip-ru","format":"binary","path":"__GEOIP_RU_SRS__"},
          {"type":"local","tag":"geosite-ads","format":"binary","path":"__GEOSITE_ADS_SRS__"}])"));
        break;
    }
  }
}

// Names are written into the rule as they stand, so the list itself has to be lower-case ASCII,
// without repeats and without dots at either end.
TEST(SingBoxConfigBuilder, BuiltinAdDomainListIsCleanData) {
  const auto& list = SingBoxConfigBuilder::builtinAdDomains();
  // With an empty list the loop would pass without checking anything.
  ASSERT_FALSE(list.empty());
  std::set<std::string> seen;
  for (const auto& d : list) {
    // insert() reports false in second when the name was already there.
    EXPECT_TRUE(seen.insert(d).second) << "repeated " << d;
    EXPECT_EQ(d.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"), std::string::npos) << d;
    EXPECT_NE(d.find('.'), std::string::npos) << d;
    EXPECT_NE(d.front(), '.') << d;
    EXPECT_NE(d.back(), '.') << d;
    // The reject rule matches every host under a listed name, so a name
    // under another one only takes a place in the list.
    for (const auto& parent : list) {
      // Each name is compared with each other one, 171 * 171 = 29241 pairs at the present size.
      // The dot in the suffix matters: "ads.example.com" is covered by "example.com", but
      // "myexample.com" is not.
      EXPECT_FALSE(d.size() > parent.size() && d.ends_with("." + parent)) << d << " is covered by " << parent;
    }
  }
  // The shipped list is fixed at 171 names.
  EXPECT_EQ(list.size(), 171u);
}

// Two pool members are needed here, since the check URL appears only in the automatic group.
TEST(SingBoxConfigBuilder, EndpointSettingsReachTheDocument) {
  SingBoxConfigBuilder b;
  b.servers = {vless("a"), vless("b")};
  b.autoPoolIds = {"a", "b"};
  b.endpoints.dnsResolver = "127.0.0.53";
  b.endpoints.connectivityCheckHost = "127.0.0.1:8080";
  J doc = build(b);
  EXPECT_EQ(doc["/dns/servers/0/server"_json_pointer], "127.0.0.53");
  // The host is put between the scheme and the path as it is, so a port may be part of it.
  EXPECT_EQ(doc["outbounds"].back()["url"], "https://127.0.0.1:8080/generate_204");

  SingBoxConfigBuilder g;
  // Without servers the two resolvers are still written; primary and secondary become the first
  // and second entry.
  g.adBlockMode = AdBlockMode::adguardDns;
  g.endpoints.adguardDnsPrimary = "127.0.0.2";
  g.endpoints.adguardDnsSecondary = "::1";
  doc = build(g);
  EXPECT_EQ(doc["/dns/servers/0/server"_json_pointer], "127.0.0.2");
  EXPECT_EQ(doc["/dns/servers/1/server"_json_pointer], "::1");
}

// A server whose port is outside 1..65535 would make the engine refuse the
// whole configuration; it is left out as if it were not listed.
TEST(SingBoxConfigBuilder, ServersWithUnusablePortsAreLeftOut) {
  // 65536 is the first value past the top. 1 << 40 has only zeros in its low 32 bits, so a check
  // made after narrowing would no longer see the real number.
  for (std::int64_t port : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(port);
    SingBoxConfigBuilder b;
    // The second "bad" has a valid port but a repeated id. Repeats therefore have to be settled
    // before ports are checked, or it would slip in under the dropped server's name.
    b.servers = {vless("bad", port), vless("good"), wireGuard("w"), vless("bad", 443), vless("ok", 65535)};
    // Only the port differs from the fixture's server. The dereference copies it within the same
    // full expression, before the temporary Server is destroyed.
    b.servers[2] = Server::wireGuard([&] {
      auto wg = *wireGuard("w").as<WireGuardServer>();
      wg.port = port;
      return wg;
    }());
    // From here on the dropped servers are named wherever an id can be given. The selection falls
    // back to "good", the pool has one member left and disappears, "ok" takes probe slot 0, the
    // Russian target yields no rules, and the home LAN goes to the default.
    b.selectedServerId = "bad";
    b.autoPoolIds = {"bad", "good"};
    b.altProbeIds = {"bad", "w", "ok"};
    b.ruTargetServerId = "bad";
    b.homeLanCidrs = {"192.168.7.0/24"};
    b.homeRouteServerId = "w";
    const J doc = build(b);
    // The later entry with the same id does not take the dropped one's place.
    EXPECT_EQ(tagsOf(doc["outbounds"]), (std::vector<std::string>{"srv-good", "srv-ok", "direct"}));
    EXPECT_FALSE(doc.contains("endpoints"));
    EXPECT_EQ(doc["/route/final"_json_pointer], "srv-good");
    // Probe rules come first and the home LAN rule after them, both ahead of the private ranges.
    EXPECT_EQ(doc["/route/rules/2"_json_pointer], J({{"inbound", {"probe-alt-in-0"}}, {"outbound", "srv-ok"}}));
    EXPECT_EQ(doc["/route/rules/3"_json_pointer], J({{"ip_cidr", {"192.168.7.0/24"}}, {"outbound", "srv-good"}}));
    EXPECT_FALSE(doc["route"].contains("rule_set"));
  }
  // Both ends of the range are accepted.
  SingBoxConfigBuilder edge;
  edge.servers = {vless("low", 1), vless("high", 65535)};
  EXPECT_EQ(tagsOf(build(edge)["outbounds"]), (std::vector<std::string>{"srv-low", "srv-high", "direct"}));
}

// Leaving a server out is said in the log, naming the server and its port,
// so a user whose server never carries the tunnel can find out why.
std::vector<QString> gCapturedWarnings;
// Qt takes a plain function pointer as handler, so the texts are collected in a global. Only
// warnings of this one category are kept; other messages arriving while the handler is installed
// are swallowed.
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && QString::fromUtf8(context.category) == QStringLiteral("ql.singbox")) {
    gCapturedWarnings.push_back(text);
  }
}

TEST(SingBoxConfigBuilder, LeavingOutAServerWithAnUnusablePortIsLogged) {
  // The list is shared with the next test and may still hold earlier texts.
  gCapturedWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
  SingBoxConfigBuilder b;
  b.servers = {vless("bad", 70000), vless("good")};
  build(b);
  // The old handler is put back before the first ASSERT, which returns from the test on failure
  // and would leave the capturing handler installed.
  qInstallMessageHandler(previous);
  // Guards the index in the next check.
  ASSERT_EQ(gCapturedWarnings.size(), 1u);
  EXPECT_EQ(gCapturedWarnings[0],
            QStringLiteral("server bad left out of the engine configuration: port 70000 is outside 1..65535"));
}

// The engine refuses the whole file for a negative MTU or keepalive and cannot
// bring up an adapter with a zero MTU. Such a value is left out (a server's
// own value counts as absent, so the usual default applies) and logged like
// a server left out for its port.
TEST(SingBoxConfigBuilder, ValuesTheEngineWouldRefuseAreLeftOutAndLogged) {
  struct Case {
    int tunMtu;
    std::optional<std::int64_t> serverMtu, keepalive;
    // An empty value here means that the key must be absent from the document. The keepalive has
    // no such case, because a rejected one is replaced by the default 25.
    std::optional<std::int64_t> wantTunMtu, wantEndpointMtu;
    std::int64_t wantKeepalive;
    std::vector<QString> warnings;
  };
  const QString tunOut = QStringLiteral("mtu of tun-in left out of the engine configuration: %1 is outside 68..65535");
  const QString mtuOut =
      QStringLiteral("mtu of server w left out of the engine configuration: %1 is outside 68..65535");
  const QString kaOut =
      QStringLiteral("persistent keepalive of server w left out of the engine configuration: %1 is outside 0..65535");
  // In the fourth case the server's MTU -1 and keepalive -5 are both rejected, so the endpoint
  // takes the tunnel's 1420 and the default 25. In the third, 67 is one below the limit and is
  // dropped from the tun, while the server's own 1380 stays. With both MTUs unusable, neither
  // object has the key. The last two rows hold the accepted limits, among them a keepalive of 0,
  // which is kept and not taken for absent.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 25, {tunOut.arg(0)}},
      {-1280, std::nullopt, 30, std::nullopt, std::nullopt, 30, {tunOut.arg(-1280)}},
      {67, 1380, std::nullopt, std::nullopt, 1380, 25, {tunOut.arg(67)}},
      {1420, -1, -5, 1420, 1420, 25, {kaOut.arg(-5), mtuOut.arg(-1)}},
      {1420, 0, 65536, 1420, 1420, 25, {kaOut.arg(65536), mtuOut.arg(0)}},
      {1280, 65536, std::int64_t{1} << 40, 1280, 1280, 25, {kaOut.arg(std::int64_t{1} << 40), mtuOut.arg(65536)}},
      {-1, -1, -1, std::nullopt, std::nullopt, 25, {kaOut.arg(-1), mtuOut.arg(-1), tunOut.arg(-1)}},
      {68, 65535, 0, 68, 65535, 0, {}},
      {65535, 68, 65535, 65535, 68, 65535, {}},
  };
  for (const auto& c : cases) {
    // -999999 only marks an absent value in the failure message.
    SCOPED_TRACE(::testing::Message() << "tunMtu " << c.tunMtu << " mtu " << c.serverMtu.value_or(-999999)
                                      << " keepalive " << c.keepalive.value_or(-999999));
    auto wg = *wireGuard("w").as<WireGuardServer>();
    wg.mtu = c.serverMtu;
    wg.persistentKeepalive = c.keepalive;
    SingBoxConfigBuilder b;
    b.servers = {Server::wireGuard(wg), vless("v")};
    b.selectedServerId = "w";
    b.tunMtu = c.tunMtu;
    gCapturedWarnings.clear();
    // The handler is installed just around the build, and nothing in between can leave the loop
    // early.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const J doc = build(b);
    qInstallMessageHandler(previous);
    // The server stays and still carries the tunnel.
    EXPECT_EQ(tagsOf(doc["endpoints"]), std::vector<std::string>{"srv-w"});
    EXPECT_EQ(doc["/route/final"_json_pointer], "srv-w");
    const J& tun = doc["inbounds"][0];
    const J& endpoint = doc["endpoints"][0];
    EXPECT_EQ(tun.contains("mtu") ? std::optional<std::int64_t>(tun["mtu"].get<std::int64_t>()) : std::nullopt,
              c.wantTunMtu);
    EXPECT_EQ(
        endpoint.contains("mtu") ? std::optional<std::int64_t>(endpoint["mtu"].get<std::int64_t>()) : std::nullopt,
        c.wantEndpointMtu);
    EXPECT_EQ(endpoint["/peers/0/persistent_keepalive_interval"_json_pointer], c.wantKeepalive);
    EXPECT_EQ(keysOf(tun).front(), "type");
    // Comparing the whole vector also checks the order, which is keepalive, server MTU, then tun
    // MTU, and that valid values log nothing.
    EXPECT_EQ(gCapturedWarnings, c.warnings);
  }
}

// By default the JSON library throws when it dumps a string that is not valid UTF-8, so one
// damaged password or entry could cost the user the whole configuration.
TEST(SingBoxConfigBuilder, InvalidUtf8InAValueDoesNotAbortTheBuild) {
  SingBoxConfigBuilder b;
  // The explicit length gives a string of exactly three bytes: "p" and two that can never occur in
  // UTF-8.
  b.servers = {Server::trojan(
      {.id = "a", .name = "a", .address = "a.example", .port = 443, .password = std::string("p\xff\xfe", 3)})};
  // \xc3 opens a two-byte sequence that is cut off at the end of the string.
  b.forceTunnelEntries = {std::string("bad\xc3", 4)};
  std::string text;
  // Has to be fatal, since parsing the empty text after a throw would only hide the cause.
  ASSERT_NO_THROW(text = b.buildJsonString());
  const J back = J::parse(text);  // still valid JSON
  // Each bad byte becomes one replacement character, U+FFFD, three bytes long in UTF-8.
  EXPECT_EQ(back["/outbounds/0/password"_json_pointer], "p\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SingBoxConfigBuilder, TextIsIndentedByTwoSpacesInInsertionOrder) {
  SingBoxConfigBuilder b;
  // The first 60 characters are exactly the "log" block with its trailing comma, so the comparison
  // covers indentation, line breaks and key order at once.
  const std::string text = b.buildJsonString();
  EXPECT_EQ(text.substr(0, 60), "{\n  \"log\": {\n    \"level\": \"warn\",\n    \"timestamp\": true\n  },");
}

TEST(SingBoxConfigBuilder, LinuxTunKeepsLocalRangesOffTheTunnelExceptTheHomeLan) {
  SingBoxConfigBuilder b;
  b.isLinux = true;
  b.homeLanCidrs = {"192.168.50.0/24"};
  const J doc = build(b);
  EXPECT_EQ(doc["/inbounds/0/interface_name"_json_pointer], "quilvpn0");
  EXPECT_EQ(doc["/inbounds/0/route_exclude_address"_json_pointer],
            J::parse(R"(["10.0.0.0/8","172.16.0.0/12","169.254.0.0/16","224.0.0.0/4"])"));
  SingBoxConfigBuilder w;
  EXPECT_FALSE(build(w)["inbounds"][0].contains("interface_name"));
}

}  // namespace
}  // namespace ql::test
