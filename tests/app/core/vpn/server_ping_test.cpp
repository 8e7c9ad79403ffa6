// The pickers' rules over a measurer that answers from a table and a random
// source whose draws the test scripts or seeds.
#include "app/core/vpn/server_ping.h"

#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql {
namespace {

using test::ScriptedRandom;
using test::TableMeasurer;
using test::vless;
using test::waitFor;
using test::wireGuard;
using Id = std::optional<std::string>;

TEST(ServerPingScore, WeightTimesThousandOverMsPlusSixtyAtLeastOne) {
  struct Case {
    std::int64_t weight, ms, score;
  };
  // The division drops the fraction: 3 at 40 ms is 3000/100 = 30, and 1 at 0 ms is 1000/60, cut to
  // 16. A result below 1, including one from a zero or negative weight, is raised to 1.
  const Case cases[] = {
      {3, 40, 30}, {1, 140, 5}, {1, 0, 16},   {10, 40, 100}, {2, 3000, 1},  // 2000/3060 rounds down to 0
      {0, 40, 1},  {-5, 40, 1}, {1, 2940, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerPing::score(c.weight, c.ms), c.score) << c.weight << "@" << c.ms;
}

TEST(ServerPingFastest, PicksTheLowestTimeWithWireGuardStandIn) {
  struct Case {
    const char* what;
    std::vector<Server> servers;
    // Times are keyed by the server's address, such as "a.example" for the id "a". An address
    // missing from the table is a failed measurement.
    std::map<std::string, PingMs> times;
    Id expected;
  };
  const Case cases[] = {
      {"empty list", {}, {}, std::nullopt},
      {"lowest wins",
       {vless("a"), vless("b"), vless("c")},
       {{"a.example", 90}, {"b.example", 20}, {"c.example", 50}},
       "b"},
      {"a tie keeps the earlier", {vless("a"), vless("b")}, {{"a.example", 20}, {"b.example", 20}}, "a"},
      {"failed WireGuard counts as 40 ms", {vless("v"), wireGuard("w")}, {{"v.example", 100}}, "w"},
      {"a faster live server beats the stand-in", {wireGuard("w"), vless("v")}, {{"v.example", 39}}, "v"},
      {"the stand-in ties with 40 and keeps the earlier", {vless("v"), wireGuard("w")}, {{"v.example", 40}}, "v"},
      {"nothing measured: the first", {vless("a"), vless("b"), vless("c")}, {}, "a"},
      {"failed non-WireGuard is skipped", {vless("a"), vless("b")}, {{"b.example", 2999}}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableMeasurer measurer;
    measurer.table = c.times;
    ScriptedRandom random;
    ServerPing ping(measurer, random);
    EXPECT_EQ(waitFor(ping.pickFastestServerId(c.servers)), c.expected);
    EXPECT_EQ(measurer.asked.size(), c.servers.size());
    // Picking the fastest must not draw random numbers, not even to settle a tie.
    EXPECT_TRUE(random.bounds.empty());
  }
}

TEST(ServerPingWeighted, DrawWalksTheScoresInListOrder) {
  // Weight 3 at 40 ms scores 30, weight 1 at 140 ms scores 5: a draw below
  // 30 takes the first, 30 to 34 the second.
  const std::vector<Server> servers{vless("a"), vless("b")};
  // b has no entry and so weighs 1.
  const ServerWeights weights{{"a", 3}};
  struct Case {
    std::uint64_t draw;
    const char* expected;
  };
  // The draws sit on both edges of each range: 0 and 29 for a, 30 and 34 for b.
  for (const Case c : {Case{0, "a"}, Case{29, "a"}, Case{30, "b"}, Case{34, "b"}}) {
    TableMeasurer measurer;
    measurer.table = {{"a.example", 40}, {"b.example", 140}};
    ScriptedRandom random;
    random.draws = {c.draw};
    ServerPing ping(measurer, random);
    EXPECT_EQ(waitFor(ping.pickPingWeightedServerId(servers, weights)), c.expected) << c.draw;
    // The draw is asked for below the sum of the scores, 30 + 5 = 35, so 34 is the highest real
    // draw.
    EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{35});
  }
}

TEST(ServerPingWeighted, WireGuardPresenceRestrictsTheDraw) {
  TableMeasurer measurer;
  measurer.table = {{"v.example", 100}, {"w2.example", 140}};  // w1 fails: 40 ms stand-in
  ScriptedRandom random;
  random.draws = {24};
  ServerPing ping(measurer, random);
  // v is left out; w1 scores 1000/100 = 10, w2 1000/200 = 5; 24 is beyond
  // both (a draw can only be that high from a script): the last kept.
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({vless("v"), wireGuard("w1"), wireGuard("w2")}, {})), "w2");
  // The bound shows who took part: 10 + 5 = 15. With v included, its score of 1000/160 = 6 would
  // have raised it to 21.
  EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{15});
  // 9 is the last draw in w1's range of 0 to 9; a draw of 10 would go to w2.
  random.draws = {9};
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({vless("v"), wireGuard("w1"), wireGuard("w2")}, {})), "w1");
}

// With no measured time and no WireGuard server to stand in for one, there are no scores. The
// weights themselves then become the ranges of the draw.
TEST(ServerPingWeighted, NothingScoredFallsBackToWeightsAlone) {
  TableMeasurer measurer;  // every measurement fails
  ScriptedRandom random;
  random.draws = {3};
  ServerPing ping(measurer, random);
  // Weights 1, 2, 4 (total 7): a draw of 3 passes a (1) and b (2), lands in c.
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({vless("a"), vless("b"), vless("c")}, {{"b", 2}, {"c", 4}})), "c");
  EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{7});
  // An empty list gives no server at all, where a list of unreachable servers still gives one.
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({}, {})), std::nullopt);
}

// A zero weight does not exclude a server from the pick by ping: the minimum score leaves it one
// draw in eleven here. The pick by weight alone, tested next, does pass it over.
TEST(ServerPingWeighted, ZeroWeightStillScoresAtLeastOne) {
  TableMeasurer measurer;
  measurer.table = {{"a.example", 40}, {"b.example", 40}};
  ScriptedRandom random;
  random.draws = {10};
  ServerPing ping(measurer, random);
  // a: weight 0 scores 1; b: 10. Total 11; a draw of 10 lands in b.
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({vless("a"), vless("b")}, {{"a", 0}})), "b");
  EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{11});
  // 0 is the single draw that belongs to a; 1 to 10 belong to b.
  random.draws = {0};
  EXPECT_EQ(waitFor(ping.pickPingWeightedServerId({vless("a"), vless("b")}, {{"a", 0}})), "a");
}

TEST(ServerPingWeightOnly, DrawsByWeightAndNeverAZeroWeight) {
  struct Case {
    const char* what;
    ServerWeights weights;
    std::deque<std::uint64_t> draws;
    Id expected;
    std::vector<std::uint64_t> bounds;
  };
  const std::vector<Server> servers{vless("a"), vless("b"), vless("c")};
  // With no weights the total is 3 and a draw of 2 lands in c. With weights 0, 2 and 0 both
  // possible draws, 0 and 1, belong to b. In the last row the bound 2^41 is twice 2^40, so each
  // INT64_MAX counts as 2^40; added as they are, two of them would not fit in 64 signed bits.
  const Case cases[] = {
      {"missing entries weigh 1", {}, {2}, "c", {3}},
      {"zero weight is passed over", {{"a", 0}, {"b", 2}, {"c", 0}}, {0}, "b", {2}},
      {"zero weight is passed over at the top", {{"a", 0}, {"b", 2}, {"c", 0}}, {1}, "b", {2}},
      {"all weights at most zero: the first, no draw", {{"a", 0}, {"b", -1}, {"c", 0}}, {}, "a", {}},
      {"huge weights do not overflow",
       {{"a", INT64_MAX}, {"b", INT64_MAX}, {"c", 0}},
       {0},
       "a",
       {std::uint64_t{1} << 41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableMeasurer measurer;
    ScriptedRandom random;
    random.draws = c.draws;
    ServerPing ping(measurer, random);
    EXPECT_EQ(ping.pickWeightedServerId(servers, c.weights), c.expected);
    // An empty list of bounds proves that no draw was made when no weight is positive.
    EXPECT_EQ(random.bounds, c.bounds);
    // This pick works from the weights alone and must not measure any server.
    EXPECT_TRUE(measurer.asked.empty());
  }
  TableMeasurer measurer;
  ScriptedRandom random;
  EXPECT_EQ(ServerPing(measurer, random).pickWeightedServerId({}, {}), std::nullopt);
}

TEST(ServerPingWeighted, SeededDrawsFollowTheScoresAndRepeatWithTheSeed) {
  const std::vector<Server> servers{vless("a"), vless("b")};
  const ServerWeights weights{{"a", 3}};
  // Each run builds its own measurer and random source, so the seed is the one thing that can make
  // two runs differ.
  auto run = [&](std::uint64_t seed) {
    TableMeasurer measurer;
    measurer.table = {{"a.example", 40}, {"b.example", 140}};
    SeededRandom random(seed);
    ServerPing ping(measurer, random);
    std::string picks;
    // The pick can be dereferenced because the server list is not empty. The ids are single
    // letters, so the string holds one character per pick and its length is the number of picks.
    for (int i = 0; i < 2000; ++i) picks += *waitFor(ping.pickPingWeightedServerId(servers, weights));
    return picks;
  };
  const std::string first = run(2026);
  EXPECT_EQ(first, run(2026));
  EXPECT_NE(first, run(7));
  // Scores 30 and 5: a is drawn 6 times in 7. The bound is loose enough
  // that a fair generator never misses it (over 10 standard deviations).
  const auto as = std::count(first.begin(), first.end(), 'a');
  // 30/35 is about 0.857, so between roughly 1554 and 1874 of the 2000 picks have to be a.
  EXPECT_NEAR(static_cast<double>(as) / first.size(), 30.0 / 35.0, 0.08);
}

TEST(ServerPingReport, HookGetsTheMeasuredServersInListOrder) {
  TableMeasurer measurer;
  measurer.table = {{"a.example", 30}, {"c.example", 70}, {"x.example", 5}};
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  std::vector<PingReport> reports;
  ping.setPingReportHook([&](const PingReport& r) { reports.push_back(r); });

  // b fails and is left out; the WireGuard stand-in is never reported; the
  // repeated id keeps its first place with its last value.
  const std::vector<Server> servers{vless("a"), vless("b"), wireGuard("w"), vless("c"), vless("a", "x.example")};
  waitFor(ping.pickFastestServerId(servers));
  waitFor(ping.pickPingWeightedServerId(servers, {}));
  waitFor(ping.probeServerPings(servers));
  const PingReport expected{{"a", 5}, {"c", 70}};
  // Both ways of picking by ping and the plain probe report alike, one report for each call.
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_EQ(r, expected);

  // Nothing measured, or nothing to measure: no report.
  waitFor(ping.probeServerPings({vless("b")}));
  waitFor(ping.probeServerPings({}));
  EXPECT_EQ(reports.size(), 3u);
}

TEST(ServerPingReport, WithoutAHookMeasuresAndAFailingHookChangesNothing) {
  TableMeasurer measurer;
  measurer.table = {{"a.example", 30}, {"b.example", 10}};
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  EXPECT_FALSE(ping.hasPingReportHook());
  // Without a hook the probe still has to measure both servers, in list order.
  waitFor(ping.probeServerPings({vless("a"), vless("b")}));
  EXPECT_EQ(measurer.asked, (std::vector<std::string>{"a.example", "b.example"}));

  int calls = 0;
  // The hook throws on purpose. The pick must still return b, the faster server, so the exception
  // must not reach the caller.
  ping.setPingReportHook([&](const PingReport&) {
    ++calls;
    throw std::runtime_error("service unreachable");
  });
  EXPECT_EQ(waitFor(ping.pickFastestServerId({vless("a"), vless("b")})), "b");
  // Shows that the hook really ran and threw, and that it was not called again after failing.
  EXPECT_EQ(calls, 1);
}

TEST(ServerPingConcurrency, EveryServerIsMeasuredAtTheSameTime) {
  TableMeasurer measurer;
  // The delay keeps each measurement open long enough for the others to start; without it they
  // could finish one by one and never overlap.
  measurer.delayMs = 50;
  measurer.table = {{"a.example", 30}, {"b.example", 10}, {"c.example", 20}};
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  EXPECT_EQ(waitFor(ping.pickFastestServerId({vless("a"), vless("b"), vless("c"), vless("d")})), "b");
  // Four, not three: d has no entry in the table, but its failing measurement runs alongside the
  // others.
  EXPECT_EQ(measurer.mostInFlight, 4);
}

}  // namespace
}  // namespace ql
