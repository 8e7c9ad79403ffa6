#include "app/core/fileindex/version_vector.h"

#include <gtest/gtest.h>

#include <limits>

namespace ql {
namespace {

using Map = std::map<std::string, std::int64_t>;

TEST(VersionVectorTest, BumpTakesTheClockOrGrowsByOne) {
  struct Case {
    const char* name;
    Map start;
    std::int64_t now;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"old counter far behind the clock", {{"d1", 5}}, 1'700'000'000'000, 1'700'000'000'000},
      {"absent key", {}, 1'700'000'000'000, 1'700'000'000'000},
      {"same millisecond as the clock", {{"d1", 1'700'000'000'000}}, 1'700'000'000'000, 1'700'000'000'001},
      {"clock behind the counter", {{"d1", 1'800'000'000'000}}, 1'700'000'000'000, 1'800'000'000'001},
      {"counter one below the clock", {{"d1", 1'699'999'999'999}}, 1'700'000'000'000, 1'700'000'000'000},
      {"counter at the maximum stays there",
       {{"d1", std::numeric_limits<std::int64_t>::max()}},
       1'700'000'000'000,
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    ManualClock clock(c.now);
    const VersionVector v(c.start);
    const VersionVector b = v.bump("d1", clock);
    EXPECT_EQ(b["d1"], c.expected) << c.name;
    EXPECT_EQ(v, VersionVector(c.start)) << c.name << ": bump changed the original";
  }
  // Two bumps in one millisecond still order.
  ManualClock clock(1'700'000'000'000);
  const VersionVector once = VersionVector(Map{{"d1", 5}, {"d2", 9}}).bump("d1", clock);
  const VersionVector twice = once.bump("d1", clock);
  EXPECT_EQ(twice["d1"], 1'700'000'000'001);
  EXPECT_EQ(twice["d2"], 9);
  EXPECT_EQ(twice.compareTo(once), VvOrder::newer);
}

TEST(VersionVectorTest, AddSaturatingHoldsAtTheLimits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t a, b, sum;
  };
  const Case cases[] = {{1, 2, 3}, {kMax, kMax, kMax}, {kMax, 1, kMax}, {kMin, -1, kMin}, {kMax, kMin, -1}};
  for (const auto& c : cases) EXPECT_EQ(addSaturating(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(VersionVectorTest, CompareTable) {
  struct Case {
    Map a;
    Map b;
    VvOrder expected;
  };
  const Case cases[] = {
      {{{"a", 1}}, {{"a", 1}, {"b", 0}}, VvOrder::equal},
      {{}, {}, VvOrder::equal},
      {{{"a", 2}}, {{"b", 1}}, VvOrder::concurrent},
      {{{"a", 2}, {"b", 1}}, {{"a", 1}}, VvOrder::newer},
      {{{"a", 1}}, {{"a", 1}, {"b", 3}}, VvOrder::older},
      {{}, {{"x", 1}}, VvOrder::older},
      {{{"a", 3}, {"b", 1}}, {{"a", 2}, {"b", 2}}, VvOrder::concurrent},
  };
  for (const auto& c : cases) {
    const VersionVector a(c.a), b(c.b);
    EXPECT_EQ(a.compareTo(b), c.expected) << a.toString() << " vs " << b.toString();
    // The reverse comparison mirrors it.
    const VvOrder mirrored = c.expected == VvOrder::newer   ? VvOrder::older
                             : c.expected == VvOrder::older ? VvOrder::newer
                                                            : c.expected;
    EXPECT_EQ(b.compareTo(a), mirrored) << b.toString() << " vs " << a.toString();
  }
}

TEST(VersionVectorTest, MergeIsElementWiseMaximum) {
  const VersionVector a(Map{{"a", 2}, {"b", 1}});
  const VersionVector b(Map{{"a", 1}, {"c", 4}});
  EXPECT_EQ(a.merge(b), VersionVector(Map{{"a", 2}, {"b", 1}, {"c", 4}}));
  EXPECT_EQ(b.merge(a), VersionVector(Map{{"a", 2}, {"b", 1}, {"c", 4}}));
  EXPECT_EQ(a.merge(VersionVector()), a);
}

TEST(VersionVectorTest, FromJsonKeepsOnlyNumbers) {
  struct Case {
    const char* json;
    Map expected;
  };
  const Case cases[] = {
      {R"({"a":"7","b":3})", {{"b", 3}}},
      {R"({"a":2.9})", {{"a", 2}}},
      {R"({"a":null,"b":true,"c":[1]})", {}},
      {R"([1,2])", {}},
      {R"("text")", {}},
      {R"(null)", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionVector::fromJson(OrderedJson::parse(c.json)), VersionVector(c.expected)) << c.json;
  }
  EXPECT_EQ(VersionVector(Map{{"d1", 5}, {"d2", 1'700'000'000'000}}).toJson().dump(), R"({"d1":5,"d2":1700000000000})");
  EXPECT_EQ(VersionVector().toJson().dump(), "{}");
}

}  // namespace
}  // namespace ql
