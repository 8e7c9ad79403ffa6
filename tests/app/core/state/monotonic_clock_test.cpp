#include "app/core/state/monotonic_clock.h"

#include "app/core/state/clock.h"
#include "app/core/state/timer_source.h"

#include <gtest/gtest.h>

#include <thread>

namespace ql {
namespace {

TEST(MonotonicClockTest, SteadyClockMovesForwardWithRealTime) {
  const qint64 a = SteadyClock::instance().elapsedMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const qint64 b = SteadyClock::instance().elapsedMs();
  EXPECT_GE(b - a, 20);
}

TEST(MonotonicClockTest, ManualClockMovesBothReadingsWithItsTimers) {
  ManualClock clock(5000);
  ManualTimerSource timers(clock);
  const MonotonicClock& elapsed = clock;
  qint64 firedAt = -1;
  auto t = timers.makeTimer();
  t->start(1500, [&] { firedAt = elapsed.elapsedMs(); });
  timers.advance(2000);
  EXPECT_EQ(firedAt, 6500);
  EXPECT_EQ(elapsed.elapsedMs(), 7000);
  EXPECT_EQ(clock.nowMs(), 7000);
}

}  // namespace
}  // namespace ql
