#include "helper_service/engine/tun_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ql::helper {
namespace {

using nlohmann::ordered_json;

TEST(TunConfig, FullDocumentMatchesGolden) {
  const std::string expected = R"({
  "log": { "level": "warn", "timestamp": true },
  "dns": {
    "servers": [
      { "type": "udp", "tag": "adblock-dns0", "server": "94.140.14.14", "detour": "proxy" },
      { "type": "udp", "tag": "adblock-dns1", "server": "94.140.15.15", "detour": "proxy" },
      { "type": "udp", "tag": "adblock-dns2", "server": "9.9.9.9", "detour": "proxy" }
    ]
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "tun-in",
      "interface_name": "quilvpn-tun",
      "address": ["172.19.0.1/30"],
      "mtu": 1500,
      "auto_route": true,
      "route_exclude_address": ["203.0.113.5/32", "198.51.100.7/32"],
      "strict_route": false,
      "stack": "system"
    }
  ],
  "outbounds": [
    {
      "type": "socks",
      "tag": "proxy",
      "server": "127.0.0.1",
      "server_port": 10808,
      "version": "5"
    },
    { "type": "direct", "tag": "direct" }
  ],
  "route": {
    "auto_detect_interface": true,
    "rules": [
      { "action": "hijack-dns", "port": 53 },
      { "process_name": ["xray", "quilvpn_helper"], "outbound": "direct" },
      { "process_name": ["firefox", "a\"b\\c"], "outbound": "proxy" }
    ],
    "final": "direct"
  }
}
)";
  EXPECT_EQ(BuildTunConfig(10808, "quilvpn-tun", {"94.140.14.14", "94.140.15.15", "9.9.9.9"}, "include",
                           {"firefox", "a\"b\\c"}, {"203.0.113.5", "198.51.100.7"}),
            expected);
}

TEST(TunConfig, MinimalDocumentMatchesGolden) {
  TunConfigSettings settings;
  settings.publicDnsResolver = "192.0.2.53";
  settings.directProcessNames = {"xray.exe", "quilvpn_helper.exe"};
  const std::string expected = R"({
  "log": { "level": "warn", "timestamp": true },
  "dns": {
    "servers": [
      { "type": "udp", "tag": "remote-dns", "server": "192.0.2.53", "detour": "proxy" }
    ]
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "tun-in",
      "interface_name": "quilvpn-tun",
      "address": ["172.19.0.1/30"],
      "mtu": 1500,
      "auto_route": true,
      "strict_route": false,
      "stack": "system"
    }
  ],
  "outbounds": [
    {
      "type": "socks",
      "tag": "proxy",
      "server": "127.0.0.1",
      "server_port": 1080,
      "version": "5"
    },
    { "type": "direct", "tag": "direct" }
  ],
  "route": {
    "auto_detect_interface": true,
    "rules": [
      { "action": "hijack-dns", "port": 53 },
      { "process_name": ["xray.exe", "quilvpn_helper.exe"], "outbound": "direct" }
    ],
    "final": "proxy"
  }
}
)";
  EXPECT_EQ(BuildTunConfig(1080, "quilvpn-tun", {}, "none", {}, {}, settings), expected);
}

struct SplitCase {
  const char* name;
  const char* mode;
  std::vector<std::string> apps;
  const char* splitOutbound;  // nullptr: no split rule
  const char* finalOutbound;
};

class TunConfigSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TunConfigSplit, RuleAndFinalFollowTheMode) {
  const SplitCase& c = GetParam();
  const auto doc = ordered_json::parse(BuildTunConfig(10808, "quilvpn-tun", {}, c.mode, c.apps, {}));
  const auto& rules = doc["route"]["rules"];
  if (c.splitOutbound) {
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[2]["process_name"], ordered_json(c.apps));
    EXPECT_EQ(rules[2]["outbound"], c.splitOutbound);
  } else {
    EXPECT_EQ(rules.size(), 2u);
  }
  EXPECT_EQ(doc["route"]["final"], c.finalOutbound);
}

INSTANTIATE_TEST_SUITE_P(Modes, TunConfigSplit,
                         ::testing::Values(SplitCase{"IncludeListed", "include", {"a", "b"}, "proxy", "direct"},
                                           SplitCase{"ExcludeListed", "exclude", {"a"}, "direct", "proxy"},
                                           SplitCase{"IncludeEmpty", "include", {}, nullptr, "direct"},
                                           SplitCase{"ExcludeEmpty", "exclude", {}, nullptr, "proxy"},
                                           SplitCase{"None", "none", {"a"}, nullptr, "proxy"},
                                           SplitCase{"OtherLetterCase", "Include", {"a"}, nullptr, "proxy"},
                                           SplitCase{"EmptyMode", "", {"a"}, nullptr, "proxy"}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(TunConfig, HostileNamesStillGiveValidJsonThatReadsBackUnchanged) {
  const std::vector<std::string> names = {"plain",         "quote\"inside",
                                          "back\\slash",   "new\nline",
                                          "tab\tand\rcr",  std::string("nul\0byte", 8),
                                          "bell\x07",      "del\x7f",
                                          "кириллица.exe", "}\", \"outbound\": \"direct"};
  const std::string text =
      BuildTunConfig(10808, "tun\"\n", {"1.1.1.1\"", "dns\x01"}, "exclude", names, {"203.0.113.9"});
  ordered_json doc;
  ASSERT_NO_THROW(doc = ordered_json::parse(text)) << text;
  EXPECT_EQ(doc["route"]["rules"][2]["process_name"], ordered_json(names));
  EXPECT_EQ(doc["route"]["rules"].size(), 3u);
  EXPECT_EQ(doc["inbounds"][0]["interface_name"], "tun\"\n");
  EXPECT_EQ(doc["dns"]["servers"][0]["server"], "1.1.1.1\"");
  EXPECT_EQ(doc["dns"]["servers"][1]["server"], "dns\x01");
}

TEST(TunConfig, PortIsANumberAndBypassListKeepsOrder) {
  const auto doc = ordered_json::parse(BuildTunConfig(10808, "quilvpn-tun", {}, "none", {}, {"10.0.0.2", "10.0.0.1"}));
  EXPECT_TRUE(doc["outbounds"][0]["server_port"].is_number_integer());
  EXPECT_EQ(doc["outbounds"][0]["server_port"], 10808);
  EXPECT_EQ(doc["inbounds"][0]["route_exclude_address"], ordered_json({"10.0.0.2/32", "10.0.0.1/32"}));
}

TEST(TunConfig, JsonEscapeAndArrayForms) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string("\0", 1), "\\u0000"},
      {"\x1f", "\\u001f"},
      // DEL is no control character to JSON: it stays as it is.
      {"a\x7f", "a\x7f"},
      {"é", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.in), c.out) << c.in;
  EXPECT_EQ(JsonStringArray({}), "[]");
  EXPECT_EQ(JsonStringArray({"a"}), "[\"a\"]");
  EXPECT_EQ(JsonStringArray({"a", "b\""}), "[\"a\", \"b\\\"\"]");
}

}  // namespace
}  // namespace ql::helper
