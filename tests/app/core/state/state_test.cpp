#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql {
namespace {

using test::sleepMs;

TEST(ObservableTest, ListenersSeeOldAndNewUntilUnsubscribed) {
  Observable<int> value(1);
  std::vector<std::pair<int, int>> seen;
  auto sub = value.subscribe([&](int o, int n) { seen.push_back({o, n}); });
  value.set(2);
  value.set(3);
  sub.reset();
  value.set(4);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}}));
  EXPECT_EQ(value.get(), 4);
}

TEST(ObservableTest, ListenerMayDropAnotherDuringNotification) {
  Observable<int> value;
  Subscription second;
  int secondCalls = 0;
  auto first = value.subscribe([&](int, int) { second.reset(); });
  second = value.subscribe([&](int, int) { ++secondCalls; });
  value.set(1);
  EXPECT_EQ(secondCalls, 0);
}

TEST(ObservableTest, SubscriptionMayOutliveTheObservable) {
  Subscription sub;
  {
    Observable<int> value;
    sub = value.subscribe([](int, int) {});
  }
  sub.reset();  // must not touch the destroyed observable
}

TEST(OperationQueueTest, LaterOperationsWaitForEarlierOnesEvenWhenTheyFail) {
  OperationQueue queue;
  std::vector<std::string> log;
  int value = 0;
  // Each operation reads the value, waits, then writes: run together they
  // would lose updates.
  auto add = [&](int n, int delay, bool fail) {
    return queue.run([&, n, delay, fail]() -> QCoro::Task<int> {
      const int base = value;
      log.push_back("start " + std::to_string(n));
      co_await sleepMs(delay);
      if (fail) throw std::runtime_error("boom");
      value = base + n;
      log.push_back("end " + std::to_string(n));
      co_return value;
    });
  };
  auto a = add(1, 30, false);
  auto b = add(10, 0, true);
  auto c = add(100, 0, false);
  EXPECT_EQ(queue.pending(), 3);
  EXPECT_EQ(test::waitFor(std::move(c)), 101);
  EXPECT_EQ(test::waitFor(std::move(a)), 1);
  EXPECT_THROW(test::waitFor(std::move(b)), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "end 1", "start 10", "start 100", "end 100"}));
  EXPECT_EQ(queue.pending(), 0);
}

}  // namespace
}  // namespace ql
