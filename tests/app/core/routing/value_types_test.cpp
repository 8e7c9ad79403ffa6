#include "app/core/routing/ad_block_mode.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/routing/mock_location.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(AppRouteRuleJson, WritesKeysInOrderWithNullServer) {
  const std::vector<AppRouteRule> rules{
      {"ru.bank", 10123, RouteTarget::direct, std::nullopt},
      {"game.exe", 0, RouteTarget::server, "srv-1"},
      {"x", -1, RouteTarget::useDefault, std::nullopt},
  };
  const std::string text = encodeRouteRules(rules);
  EXPECT_EQ(text, R"([{"packageName":"ru.bank","uid":10123,"target":"direct","serverId":null},)"
                  R"({"packageName":"game.exe","uid":0,"target":"server","serverId":"srv-1"},)"
                  R"({"packageName":"x","uid":-1,"target":"useDefault","serverId":null}])");
  EXPECT_EQ(decodeRouteRules(text), rules);
}

TEST(AppRouteRuleJson, ReadsLenientlyWhereAllowed) {
  const auto rules = decodeRouteRules(R"([{"target":"block","uid":7.9,"packageName":"a"},)"
                                      R"({"packageName":"b","uid":1,"target":"server","serverId":5}])");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], (AppRouteRule{"a", 7, RouteTarget::block, std::nullopt}));
  EXPECT_EQ(rules[1].serverId, std::nullopt);
  EXPECT_TRUE(decodeRouteRules("").empty());
  EXPECT_TRUE(decodeRouteRules("[]").empty());
}

std::string deeplyNestedRule() {
  const int depth = 200000;
  return R"([{"packageName":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"uid":1,"target":"direct"}])";
}

TEST(AppRouteRuleJson, MalformedInputFailsTheStrictRead) {
  const char* bad[] = {
      "not json",
      "{}",
      R"([{"uid":1,"target":"direct"}])",
      R"([{"packageName":5,"uid":1,"target":"direct"}])",
      R"([{"packageName":"a","uid":"1","target":"direct"}])",
      R"([{"packageName":"a","uid":true,"target":"direct"}])",
      R"([{"packageName":"a","target":"direct"}])",
      R"([{"packageName":"a","uid":1,"target":"Direct"}])",
      R"([{"packageName":"a","uid":1}])",
      R"([{"packageName":"a","uid":1,"target":"direct"}, 3])",
      R"([{"packageName":"a","uid":1e300,"target":"direct"}])",
      R"([{"packageName":"a","uid":18446744073709551615,"target":"direct"}])",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeRouteRules(text), RouteRulesFormatError);
  }
  // A rule with a value nested beyond reason, followed by another key: a
  // format error, not a stack overflow while the value is copied.
  EXPECT_THROW(decodeRouteRules(deeplyNestedRule()), RouteRulesFormatError);
}

TEST(AppRouteRuleJson, SkippingReadKeepsGoodRulesAndReportsBadOnes) {
  std::vector<std::string> notes;
  const auto rules = decodeRouteRulesSkippingBad(R"([{"packageName":"a","uid":1,"target":"direct","serverId":null},)"
                                                 R"({"packageName":"b","uid":1,"target":"nowhere"},)"
                                                 R"({"packageName":"c","uid":2,"target":"block","serverId":null}])",
                                                 notes);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].packageName, "a");
  EXPECT_EQ(rules[1].packageName, "c");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("route rule 1"), std::string::npos);

  notes.clear();
  EXPECT_TRUE(decodeRouteRulesSkippingBad("[{", notes).empty());
  EXPECT_EQ(notes.size(), 1u);
  notes.clear();
  EXPECT_TRUE(decodeRouteRulesSkippingBad(deeplyNestedRule(), notes).empty());
  EXPECT_EQ(notes.size(), 1u);
  notes.clear();
  EXPECT_TRUE(decodeRouteRulesSkippingBad("", notes).empty());
  EXPECT_TRUE(notes.empty());
}

TEST(AdBlockModeNames, RoundTripAndUnknownNamesReadAsOff) {
  const struct {
    AdBlockMode mode;
    const char* name;
  } members[] = {{AdBlockMode::off, "off"},
                 {AdBlockMode::adguardDns, "adguardDns"},
                 {AdBlockMode::builtinDomains, "builtinDomains"},
                 {AdBlockMode::geosite, "geosite"}};
  for (const auto& m : members) {
    EXPECT_EQ(adBlockModeName(m.mode), m.name);
    EXPECT_EQ(adBlockModeFromName(m.name), m.mode);
  }
  for (const char* other : {"", "Geosite", "AdBlockMode.geosite", "dns"}) {
    EXPECT_EQ(adBlockModeFromName(other), AdBlockMode::off) << other;
  }
  EXPECT_EQ(toString(AdBlockMode::builtinDomains), "AdBlockMode.builtinDomains");
}

TEST(MockLocationJson, EncodesAndDecodes) {
  const MockLocation moscow{"Москва", 55.7558, 37.6173};
  const std::string text = MockLocation::encode(moscow);
  EXPECT_EQ(text, R"({"name":"Москва","lat":55.7558,"lng":37.6173})");
  EXPECT_EQ(MockLocation::decode(text), moscow);

  const struct {
    std::optional<std::string> text;
    std::optional<MockLocation> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"[]", std::nullopt},
      {R"({"lat":1,"lng":2})", MockLocation{"", 1, 2}},
      {R"({"name":null,"lat":1.5,"lng":-2})", MockLocation{"", 1.5, -2}},
      {R"({"name":"x","lat":"1","lng":2})", std::nullopt},
      {R"({"name":"x","lat":1})", std::nullopt},
      {R"({"name":3,"lat":1,"lng":2})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(MockLocation::decode(c.text), c.expected);
  }
}

// Favourites and the active place are matched by position alone, with a
// strict bound: exactly 1e-6 degrees apart is another spot.
TEST(MockLocationSpot, SameSpotTable) {
  const struct {
    MockLocation a, b;
    bool same;
  } cases[] = {
      {{"A", 0, 0}, {"B", 0, 0}, true},
      {{"A", 0, 0}, {"A", 1e-6, 0}, false},
      {{"A", 0, 0}, {"A", 0, -1e-6}, false},
      {{"A", 0, 0}, {"A", 9e-7, -9e-7}, true},
      {{"A", 55.7558, 37.6173}, {"B", 55.7558005, 37.6172995}, true},
      {{"A", 55.7558, 37.6173}, {"A", 55.7568, 37.6173}, false},
      {{"A", -33.5, 151.25}, {"A", -33.5, 151.2500011}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " / " + c.b.toString());
    EXPECT_EQ(c.a.sameSpot(c.b), c.same);
    EXPECT_EQ(c.b.sameSpot(c.a), c.same);
  }
}

TEST(MockLocationSpot, DisplayTextRoundsToFourDecimals) {
  EXPECT_EQ((MockLocation{"Москва", 55.755826, 37.6173}).toString(), "Москва (55.7558, 37.6173)");
  EXPECT_EQ((MockLocation{"", -0.00004, 179.99996}).coordinates(), "-0.0000, 180.0000");
}

}  // namespace
}  // namespace ql
