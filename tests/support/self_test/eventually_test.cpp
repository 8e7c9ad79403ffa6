#include "tests/support/eventually.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using namespace std::chrono_literals;

TEST(Eventually, WaitsUntilTheConditionHolds) {
  int calls = 0;
  EXPECT_TRUE(Eventually([&] { return ++calls >= 3; }));
  EXPECT_EQ(calls, 3);
}

TEST(Eventually, GivesUpAtTheLimitWithTheConditionsLastAnswer) {
  EXPECT_FALSE(Eventually([] { return false; }, 50ms));
}

TEST(Eventually, AZeroLimitStillAsksOnce) {
  for (bool answer : {true, false}) {
    int calls = 0;
    EXPECT_EQ(Eventually(
                  [&] {
                    ++calls;
                    return answer;
                  },
                  0ms),
              answer);
    EXPECT_EQ(calls, 1);
  }
}

}  // namespace
}  // namespace ql::test
