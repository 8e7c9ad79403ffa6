// The relay list, its order on a device in Russia, the stored tables and the
// choice among measured relays with a scripted draw.
#include "app/core/fileshare/remote/relay_choice.h"

#include <gtest/gtest.h>

#include <deque>

namespace ql {
namespace {

// Answers the scripted draws in turn and remembers every bound asked for.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::deque<std::uint64_t> draws) : draws_(std::move(draws)) {}
  std::uint64_t below(std::uint64_t bound) override {
    bounds.push_back(bound);
    if (draws_.empty()) return 0;
    const std::uint64_t d = draws_.front();
    draws_.pop_front();
    return d < bound ? d : bound - 1;
  }
  std::vector<std::uint64_t> bounds;

 private:
  std::deque<std::uint64_t> draws_;
};

TEST(RelayChoice, LocaleTable) {
  const struct {
    const char* locale;
    bool inRussia;
  } cases[] = {
      {"ru_RU", true},  {"ru", true},     {"en_RU", true}, {"ru_KZ", false},  {"ru-RU", true},
      {"en_US", false}, {"RU", true},     {"C", false},    {"", false},       {"ru_RU.UTF-8", true},
      {"kk_KZ", false}, {"uk_UA", false}, {"en-ru", true}, {"russian", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceInRussia(QString::fromUtf8(c.locale)), c.inRussia) << c.locale;
  }
}

TEST(RelayChoice, ListMergesDefaultsAndTheAccountListOnce) {
  using V = std::vector<std::string>;
  EXPECT_EQ(mergeRelayHosts("a:8443", "", "fb:1"), V{"a:8443"});
  EXPECT_EQ(mergeRelayHosts("a:8443", " b:8443 , ,a:8443,c", "fb:1"), (V{"a:8443", "b:8443", "c"}));
  EXPECT_EQ(mergeRelayHosts(" , ", "", "fb:1, fb:2"), V{"fb:1"});
  EXPECT_EQ(mergeRelayHosts("a, b", "b, a", "x"), (V{"a", "b"}));
}

TEST(RelayChoice, RussianRelaysComeFirstOnlyOnADeviceInRussia) {
  using V = std::vector<std::string>;
  const std::map<std::string, std::string> regions{{"b", "ru"}, {"d", "ru"}, {"c", "RU"}};
  EXPECT_EQ(orderRelayHosts({"a", "b", "c", "d"}, regions, true), (V{"b", "d", "a", "c"}));
  EXPECT_EQ(orderRelayHosts({"a", "b", "c", "d"}, regions, false), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(orderRelayHosts({"a", "c"}, regions, true), (V{"a", "c"}));
}

TEST(RelayChoice, StoredTablesReadWhatTheyCanAndNothingElse) {
  EXPECT_EQ(relayRegionsFrom(R"({"a":"ru","b":7})"), (std::map<std::string, std::string>{{"a", "ru"}, {"b", "7"}}));
  EXPECT_EQ(relayWeightsFrom(R"({"a":5,"b":"12","c":"heavy","d":2.5})"),
            (std::map<std::string, std::int64_t>{{"a", 5}, {"b", 12}, {"c", 1}, {"d", 1}}));
  for (const char* bad : {"", "[1,2]", "not json", "\"text\"", "{\"a\":"}) {
    EXPECT_TRUE(relayRegionsFrom(bad).empty()) << bad;
    EXPECT_TRUE(relayWeightsFrom(bad).empty()) << bad;
  }
}

TEST(RelayChoice, PickTable) {
  constexpr std::int64_t down = kRelayUnreachableMs;
  struct Case {
    const char* name;
    std::vector<RelayTiming> timings;
    std::map<std::string, std::string> regions;
    std::map<std::string, std::int64_t> weights;
    bool inRussia;
    std::deque<std::uint64_t> draws;
    std::optional<std::string> expected;
    std::vector<std::uint64_t> bounds;  // the draws asked for
  };
  const Case cases[] = {
      {"nothing answered", {{"a", down}, {"b", down}}, {}, {}, false, {}, std::nullopt, {}},
      {"no relays", {}, {}, {}, false, {}, std::nullopt, {}},
      {"one relay answered", {{"a", down}, {"b", 300}}, {}, {}, false, {}, "b", {}},
      {"190 ms is not near 100 ms", {{"a", 190}, {"b", 100}}, {}, {}, false, {}, "b", {}},
      {"80 ms apart is near: the draw decides (first)", {{"a", 100}, {"b", 180}}, {}, {}, false, {0}, "a", {2}},
      {"80 ms apart is near: the draw decides (second)", {{"a", 100}, {"b", 180}}, {}, {}, false, {1}, "b", {2}},
      {"weights shape the draw", {{"a", 100}, {"b", 170}}, {}, {{"a", 3}, {"b", 7}}, false, {2}, "a", {10}},
      {"weights shape the draw (past the first)",
       {{"a", 100}, {"b", 170}},
       {},
       {{"a", 3}, {"b", 7}},
       false,
       {3},
       "b",
       {10}},
      {"weights 0 and below count as 1, 5000 as 1000",
       {{"a", 10}, {"b", 20}, {"c", 30}},
       {},
       {{"a", 0}, {"b", -4}, {"c", 5000}},
       false,
       {1},
       "b",
       {1002}},
      {"equal times keep the list order", {{"b", 50}, {"a", 50}}, {}, {}, false, {0}, "b", {2}},
      {"faster relays first whatever the list order",
       {{"slow", 400}, {"fast", 20}, {"mid", 90}},
       {},
       {},
       false,
       {1},
       "mid",
       {2}},
      {"in Russia the ru relay wins over a faster one",
       {{"far", 20}, {"home", 300}},
       {{"home", "ru"}},
       {},
       true,
       {},
       "home",
       {}},
      {"outside Russia the region does not count",
       {{"far", 20}, {"home", 300}},
       {{"home", "ru"}},
       {},
       false,
       {},
       "far",
       {}},
      {"in Russia without a reachable ru relay the others count",
       {{"far", 20}, {"home", down}},
       {{"home", "ru"}},
       {},
       true,
       {},
       "far",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRandom random(c.draws);
    EXPECT_EQ(pickOptimalRelay(c.timings, c.regions, c.weights, c.inRussia, random), c.expected);
    EXPECT_EQ(random.bounds, c.bounds);
  }
}

}  // namespace
}  // namespace ql
