#include "app/core/state/timer_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace ql {
namespace {

TEST(ManualTimerSourceTest, FiresDueTimersInDeadlineOrderAtTheirDeadline) {
  ManualClock clock(1000);
  ManualTimerSource timers(clock);
  std::vector<std::pair<char, qint64>> fired;
  auto a = timers.makeTimer();
  auto b = timers.makeTimer();
  auto c = timers.makeTimer();
  a->start(300, [&] { fired.emplace_back('a', clock.nowMs()); });
  b->start(100, [&] { fired.emplace_back('b', clock.nowMs()); });
  c->start(100, [&] { fired.emplace_back('c', clock.nowMs()); });
  timers.advance(99);
  EXPECT_TRUE(fired.empty());
  timers.advance(150);
  EXPECT_EQ(fired, (std::vector<std::pair<char, qint64>>{{'b', 1100}, {'c', 1100}}));
  EXPECT_EQ(clock.nowMs(), 1249);
  EXPECT_TRUE(a->isActive());
  EXPECT_FALSE(b->isActive());
}

TEST(ManualTimerSourceTest, RestartPostponesAndStopCancels) {
  ManualClock clock(0);
  ManualTimerSource timers(clock);
  int fired = 0;
  auto t = timers.makeTimer();
  for (int i = 0; i < 5; ++i) {
    t->start(3000, [&] { ++fired; });
    timers.advance(1000);
  }
  EXPECT_EQ(fired, 0);
  timers.advance(2000);
  EXPECT_EQ(fired, 1);
  t->start(10, [&] { ++fired; });
  t->stop();
  timers.advance(100);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timers.pending(), 0);
  // A timer that restarts itself from its callback fires again later.
  std::function<void()> again = [&] {
    if (++fired < 4) t->start(10, again);
  };
  t->start(10, again);
  timers.advance(1000);
  EXPECT_EQ(fired, 4);
}

TEST(ManualTimerSourceTest, TimerMayOutliveItsSource) {
  ManualClock clock(0);
  std::unique_ptr<OneShotTimer> t;
  {
    ManualTimerSource timers(clock);
    t = timers.makeTimer();
    t->start(10, [] {});
  }
  t->stop();
  t.reset();
}

}  // namespace
}  // namespace ql
