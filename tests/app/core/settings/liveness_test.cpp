/*
 * Checks how server liveness marks age, how they are stored and what damaged data does to them.
 * All marks share one JSON object under a single preferences key, each entry holding a dead flag
 * and its time in milliseconds. Tests move the fixture's clock to age the marks, then look at the
 * ids returned or at the raw object. Reading and writing use separate limits: a dead mark counts
 * for thirty minutes, while entries are dropped by a write once they are over an hour old.
 */
#include "app/core/settings/setting_list.h"
#include "tests/app/core/settings/repository_fixture.h"

#include <nlohmann/json.hpp>

namespace ql {
namespace {

using test::wait;

class LivenessTest : public test::RepositoryTest {
 protected:
  // A missing key is parsed as the text "null", giving a JSON null instead of a parse error. The
  // ordered type keeps entries in their stored order, which the order test relies on.
  nlohmann::ordered_json stored() {
    return nlohmann::ordered_json::parse(prefs->getString(settings::kServersLiveness.key).value_or("null"));
  }
};

TEST_F(LivenessTest, DeadMarkCountsForThirtyMinutesInclusive) {
  const std::int64_t t = clock.nowMs();
  wait(repo->setServerDead("s1", true));
  struct Case {
    std::int64_t offset;
    bool dead;
  };
  // Thirty minutes are 1'800'000 ms, so that age still counts and one millisecond more does not.
  // At -5 the clock has gone back behind the mark, which must still count.
  for (const Case c : std::vector<Case>{{0, true}, {1'800'000, true}, {1'800'001, false}, {-5, true}}) {
    clock.set(t + c.offset);
    EXPECT_EQ(repo->getDeadServerIds().count("s1") == 1, c.dead) << c.offset;
  }
}

TEST_F(LivenessTest, EveryWriteDropsMarksOlderThanAnHour) {
  const std::int64_t t = clock.nowMs();
  wait(repo->setServerDead("old", true));
  wait(repo->setServerDead("alive", false));
  clock.set(t + 3'600'000);  // exactly an hour: kept
  wait(repo->setServerDead("x", true));
  EXPECT_TRUE(stored().contains("old"));
  clock.set(t + 3'600'001);
  // Both first marks are now 3'600'001 ms old, so writing another id removes them, whether dead or
  // alive.
  wait(repo->setServerDead("x", false));
  EXPECT_FALSE(stored().contains("old"));
  EXPECT_FALSE(stored().contains("alive"));
  EXPECT_EQ(stored()["x"], (nlohmann::ordered_json{{"dead", false}, {"at", t + 3'600'001}}));
}

TEST_F(LivenessTest, MarkingAliveClearsAndKeepsEntryPlace) {
  wait(repo->setServerDead("a", true));
  wait(repo->setServerDead("b", true));
  // Marking alive rewrites the entry with a false flag instead of erasing it, so "a" stays ahead
  // of "b".
  wait(repo->setServerDead("a", false));
  EXPECT_EQ(repo->getDeadServerIds(), std::set<std::string>{"b"});
  std::vector<std::string> order;
  const auto object = stored();
  for (const auto& [k, v] : object.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(prefs->getString(settings::kServersLiveness.key).value_or(""),
            R"({"a":{"dead":false,"at":)" + std::to_string(clock.nowMs()) + R"(},"b":{"dead":true,"at":)" +
                std::to_string(clock.nowMs()) + "}}");
}

TEST_F(LivenessTest, BadStoredTextMeansNoMarksAndIsReplacedByTheNextWrite) {
  const std::string now = std::to_string(clock.nowMs());
  const std::vector<std::string> bad = {
      "[1,2]",
      "not json",
      "",
      R"({"s": true, "t": {"dead": "true", "at": )" + now + R"(}, "u": {"dead": true, "at": "soon"}})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    wait(repo->setString(settings::kServersLiveness.key, text));
    EXPECT_TRUE(repo->getDeadServerIds().empty());
  }
  wait(repo->setString(settings::kServersLiveness.key, "[1,2]"));
  wait(repo->setServerDead("s", true));
  EXPECT_EQ(repo->getDeadServerIds(), std::set<std::string>{"s"});
}

TEST_F(LivenessTest, MissingTimeCountsAsTheEpoch) {
  // With the time taken as 0, the age is the whole clock reading, well past thirty minutes.
  wait(repo->setString(settings::kServersLiveness.key, R"({"s": {"dead": true}, "n": {"dead": true, "at": null}})"));
  EXPECT_TRUE(repo->getDeadServerIds().empty());
}

TEST_F(LivenessTest, MarksFromFarOffTimesCountAsOld) {
  // Hand-edited or damaged times must not wrap around into marks that count
  // for ever.
  struct Case {
    std::string at;
    bool dead;
  };
  // The first value is the smallest 64-bit integer, so subtracting it from the current time would
  // overflow. The next two lie below that range and cannot be converted. The last shows that a
  // time written as a decimal number is still accepted.
  const std::vector<Case> cases = {
      {"-9223372036854775808", false},
      {"-1e300", false},
      {"-9.3e18", false},
      {std::to_string(clock.nowMs()) + ".0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    wait(repo->setString(settings::kServersLiveness.key, R"({"s": {"dead": true, "at": )" + c.at + "}}"));
    EXPECT_EQ(repo->getDeadServerIds().count("s") == 1, c.dead);
  }
}

TEST_F(LivenessTest, EmptyIdWritesNothing) {
  wait(repo->setServerDead("", true));
  EXPECT_FALSE(prefs->contains(settings::kServersLiveness.key));
}

}  // namespace
}  // namespace ql
