#include "app/core/update/update_info.h"
#include "app/core/update/update_recheck_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace ql {
namespace {

using test::nextTurn;

TEST(IsNewerVersion, ComparesDottedNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"2.2.78", "2.2.77", true},
      {"2.3", "2.2.99", true},
      {"2.2.77+5", "2.2.77", true},
      {"2.2.77.0", "2.2.77", false},
      {"1.0.0-beta", "1.0.0", false},
      {"2.2.77", "2.2.78", false},
      {"2.10", "2.9", true},
      {" 2.2.78 ", "2.2.77", true},
      {"", "1.0", false},
      {"1.0", "", false},
      {"  ", "1.0", false},
      {"x.1", "0.0", true},
      {"1.x", "1.0", false},
      {"3", "2.9.9", true},
      {"2.2.77", "2.2.77", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

TEST(UpdateRecheckService, RunsEveryPeriodFromStartSkippingWhileARunIsGoing) {
  ManualClock clock(0);
  ManualTimerSource timers(clock);
  int runs = 0;
  std::shared_ptr<QPromise<void>> held;
  bool failNext = false;
  UpdateRecheckService service(
      [&]() -> QCoro::Task<void> {
        ++runs;
        if (failNext) {
          failNext = false;
          throw std::runtime_error("manifest unreachable");
        }
        if (held) {
          QFuture<void> f = held->future();
          co_await f;
        }
      },
      timers);
  const qint64 period = 10'800'000;
  timers.advance(period * 2);
  EXPECT_EQ(runs, 0);  // nothing before start
  service.start();
  service.start();  // a second start arms nothing more
  EXPECT_EQ(timers.pending(), 1);
  timers.advance(period - 1);
  EXPECT_EQ(runs, 0);  // no run at start
  timers.advance(1);
  EXPECT_EQ(runs, 1);

  failNext = true;
  timers.advance(period);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(service.isRunning());  // its failure was ignored

  held = std::make_shared<QPromise<void>>();
  held->start();
  timers.advance(period);
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(service.isRunning());
  timers.advance(period);
  EXPECT_EQ(runs, 3);  // skipped: the previous run still goes
  held->finish();
  for (int i = 0; i < 5 && service.isRunning(); ++i) test::waitFor(nextTurn());
  EXPECT_FALSE(service.isRunning());
  held.reset();
  timers.advance(period);
  EXPECT_EQ(runs, 4);

  service.stop();
  timers.advance(period * 3);
  EXPECT_EQ(runs, 4);
}

}  // namespace
}  // namespace ql
