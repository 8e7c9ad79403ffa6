#include "app/core/state/notifier.h"

#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::sleepMs;

// A settings holder over a pretend store whose writes take a while and can
// be made to fail.
class CounterNotifier : public Notifier<int> {
 public:
  explicit CounterNotifier(int& stored) : Notifier([&stored] { return stored; }), stored_(stored) {}

  // Adds `n` to the value current when its turn comes.
  QCoro::Task<void> add(int n, int writeMs) {
    return run([this, n, writeMs]() { return addStep(n, writeMs); });
  }
  bool failWrites = false;
  std::vector<std::string> log;

 private:
  QCoro::Task<void> addStep(int n, int writeMs) {
    const int next = value() + n;
    log.push_back("write " + std::to_string(next));
    co_await sleepMs(writeMs);
    if (failWrites) throw std::runtime_error("write failed");
    stored_ = next;
    log.push_back("publish " + std::to_string(next));
    publish(next);
  }
  int& stored_;
};

TEST(NotifierTest, BuildsFromTheStoreOnFirstUse) {
  int stored = 41;
  CounterNotifier n(stored);
  stored = 42;  // not read yet
  EXPECT_EQ(n.value(), 42);
  stored = 43;
  EXPECT_EQ(n.value(), 42);  // built once
  n.rebuild();
  EXPECT_EQ(n.value(), 43);
}

TEST(NotifierTest, OperationsRunInTheOrderTheyWereStarted) {
  int stored = 0;
  CounterNotifier n(stored);
  std::vector<int> published;
  auto sub = n.watch([&](int, int v) { published.push_back(v); });
  // The first write is the slowest; run together the later ones would build
  // on a stale value and one change would be lost.
  auto a = n.add(1, 30);
  auto b = n.add(10, 0);
  auto c = n.add(100, 5);
  test::waitFor(std::move(c));
  test::waitFor(std::move(a));
  test::waitFor(std::move(b));
  EXPECT_EQ(published, (std::vector<int>{1, 11, 111}));
  EXPECT_EQ(stored, 111);
  EXPECT_EQ(n.log,
            (std::vector<std::string>{"write 1", "publish 1", "write 11", "publish 11", "write 111", "publish 111"}));
}

TEST(NotifierTest, AFailedWritePublishesNothingAndReachesTheCaller) {
  int stored = 5;
  CounterNotifier n(stored);
  int publishes = 0;
  auto sub = n.watch([&](int, int) { ++publishes; });
  n.failWrites = true;
  EXPECT_THROW(test::waitFor(n.add(1, 0)), std::runtime_error);
  EXPECT_EQ(publishes, 0);
  EXPECT_EQ(n.value(), 5);
  n.failWrites = false;
  test::waitFor(n.add(1, 0));  // the queue goes on after a failure
  EXPECT_EQ(n.value(), 6);
}

TEST(NotifierTest, RebuildsWhenItsDependencyChanges) {
  std::map<std::string, int> perSlot{{"a", 1}, {"b", 2}};
  Observable<std::string> slot("a");
  struct PerSlot : Notifier<int> {
    PerSlot(std::map<std::string, int>& m, Observable<std::string>& s) : Notifier([&m, &s] { return m[s.get()]; }) {}
  } n(perSlot, slot);
  n.dependOn(slot);
  EXPECT_EQ(n.value(), 1);
  std::vector<int> seen;
  auto sub = n.watch([&](int, int v) { seen.push_back(v); });
  slot.set("b");
  EXPECT_EQ(n.value(), 2);
  EXPECT_EQ(seen, std::vector<int>{2});
}

}  // namespace
}  // namespace ql
