#include "app/core/models/server_parsers.h"
#include "app/core/myserver/self_server_config.h"
#include "myserver_fixtures.h"

#include <gtest/gtest.h>

#include <regex>

namespace ql::test {
namespace {

TEST(SelfServerXrayConfig, LanAccessChangesOnlyTheRoutingRules) {
  const SelfServerParams p = sampleVless();
  OrderedJson allowed = OrderedJson::parse(buildSelfServerXrayConfig(p.copyWith({.allowLan = true})));
  OrderedJson blocked = OrderedJson::parse(buildSelfServerXrayConfig(p.copyWith({.allowLan = false})));
  EXPECT_TRUE(allowed.at("routing").at("rules").empty());
  ASSERT_EQ(blocked.at("routing").at("rules").size(), 1u);
  EXPECT_EQ(blocked.at("routing").at("rules").at(0),
            OrderedJson::parse(R"({"type":"field","ip":["geoip:private"],"outboundTag":"block"})"));
  allowed["routing"].erase("rules");
  blocked["routing"].erase("rules");
  EXPECT_EQ(allowed, blocked);
}

TEST(SelfServerXrayConfig, PortIsTheServersWhileTheDecoyIsAlwaysReachedOn443) {
  const OrderedJson config = OrderedJson::parse(buildSelfServerXrayConfig(sampleVless()));
  const OrderedJson& inbound = config.at("inbounds").at(0);
  EXPECT_EQ(inbound.at("port"), 8443);
  EXPECT_EQ(inbound.at("streamSettings").at("realitySettings").at("dest"), "www.example.com:443");
  // Without a short id the list still holds one empty id.
  const OrderedJson noShortId = OrderedJson::parse(buildSelfServerXrayConfig(sampleVless().copyWith({.shortId = ""})));
  EXPECT_EQ(noShortId.at("inbounds").at(0).at("streamSettings").at("realitySettings").at("shortIds"),
            OrderedJson::array({""}));
}

TEST(SelfServerVlessLink, HostQueryAndNameAreWrittenAsOtherDevicesReadThem) {
  const std::string head = "vless://8c5f3f7e-2b1d-4f6a-9c3e-5d7a1b2c3d4e@";
  const std::string query =
      "?type=tcp&security=reality&encryption=none&flow=xtls-rprx-vision"
      "&pbk=L1WEYVZmY4nYuvLTbC7gOFoB4zNrYhzU6gs2EzXVKCQ&fp=chrome&sni=www.example.com";
  const std::string defaultName = "#%D0%9C%D0%BE%D0%B9%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80";
  const SelfServerParams bare = sampleVless().copyWith({.shortId = "", .name = "", .lanSubnet = ""});
  struct Case {
    const char* name;
    SelfServerParams params;
    std::string host;
    std::optional<std::string> nameArg;
    std::string expected;
  };
  const Case cases[] = {
      {"IPv4, default name", bare, "203.0.113.7", std::nullopt, head + "203.0.113.7:8443" + query + defaultName},
      {"IPv6 gets brackets", bare, "2001:db8::5", std::nullopt, head + "[2001:db8::5]:8443" + query + defaultName},
      {"bracketed IPv6 stays", bare, "[2001:db8::5]", std::nullopt, head + "[2001:db8::5]:8443" + query + defaultName},
      {"host name", bare, "home.example.net", std::nullopt, head + "home.example.net:8443" + query + defaultName},
      {"short id then LAN", sampleVless(), "203.0.113.7", "Home & Co",
       head + "203.0.113.7:8443" + query + "&sid=0123456789abcdef&lan=192.168.1.0%2F24#Home%20%26%20Co"},
      {"empty name argument takes the field", bare.copyWith({.name = "It's (mine)!~*"}), "203.0.113.7", "",
       head + "203.0.113.7:8443" + query + "#It's%20(mine)!~*"},
      {"form encoding of query values", bare.copyWith({.publicKey = "a+b/c d", .lanSubnet = "x~y_z.w-v"}), "h",
       std::nullopt,
       head + "h:8443" +
           "?type=tcp&security=reality&encryption=none&flow=xtls-rprx-vision"
           "&pbk=a%2Bb%2Fc+d&fp=chrome&sni=www.example.com&lan=x~y_z.w-v" +
           defaultName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildSelfServerVlessLink(c.params, c.host, c.nameArg), c.expected);
  }
}

TEST(SelfServerVlessLink, TheServerListParserReadsTheLinkBackToTheSameServer) {
  SeededUuidGenerator ids(7);
  struct Case {
    SelfServerParams params;
    std::string host;
    std::string address;  // as the server list keeps it
    std::string name;
  };
  const Case cases[] = {
      {sampleVless(), "203.0.113.7", "203.0.113.7", "Дача"},
      {sampleVless().copyWith({.shortId = "", .name = "", .lanSubnet = ""}), "2001:db8::5", "2001:db8::5",
       "Мой сервер"},
      {sampleVless().copyWith({.port = 443, .name = "a/b?c#d e"}), "home.example.net", "home.example.net", "a/b?c#d e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string link = buildSelfServerVlessLink(c.params, c.host);
    const Server parsed = parseServerConfig(link, std::nullopt, ids);
    const VlessServer* v = parsed.as<VlessServer>();
    ASSERT_NE(v, nullptr) << link;
    EXPECT_EQ(v->address, c.address);
    EXPECT_EQ(v->port, c.params.port);
    EXPECT_EQ(v->name, c.name);
    EXPECT_EQ(v->uuid, c.params.uuid);
    EXPECT_EQ(v->flow, "xtls-rprx-vision");
    EXPECT_EQ(v->encryption, "none");
    EXPECT_EQ(v->network, "tcp");
    EXPECT_EQ(v->security, "reality");
    EXPECT_EQ(v->sni, c.params.decoy);
    EXPECT_EQ(v->publicKey, c.params.publicKey);
    EXPECT_EQ(v->fingerprint, "chrome");
    EXPECT_EQ(v->shortId, c.params.shortId.empty() ? std::nullopt : std::optional(c.params.shortId));
  }
}

TEST(SelfServerVlessLink, ShortIdsAre16LowerCaseHexDigits) {
  const std::regex form("^[0-9a-f]{16}$");
  const std::string a = generateShortId();
  const std::string b = generateShortId();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ql::test
