#include "app/core/state/async_cell.h"

#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/state/observable.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

namespace ql {
namespace {

using test::nextTurn;

// Loader answers the test hands out one by one: each computation waits until
// the test opens it with a value or a failure.
class Gate {
 public:
  QCoro::Task<int> next() {
    auto p = std::make_shared<QPromise<int>>();
    p->start();
    waiting_.push_back(p);
    QFuture<int> f = p->future();
    co_await f;
    if (failures_.count(p.get())) throw std::runtime_error("load failed");
    co_return f.result();
  }
  void open(int value) {
    auto p = take();
    p->addResult(value);
    p->finish();
  }
  void fail() {
    auto p = take();
    failures_.insert({p.get(), true});
    p->addResult(0);
    p->finish();
  }
  int waiting() const { return static_cast<int>(waiting_.size()); }

 private:
  std::shared_ptr<QPromise<int>> take() {
    auto p = waiting_.front();
    waiting_.pop_front();
    return p;
  }
  std::deque<std::shared_ptr<QPromise<int>>> waiting_;
  std::map<QPromise<int>*, bool> failures_;
};

void spin() { test::waitFor(nextTurn()); }

TEST(AsyncCellTest, ComputesOnFirstReadAndKeepsTheValueUntilStale) {
  int loads = 0;
  AsyncCell<int> cell([&]() -> QCoro::Task<int> {
    co_await nextTurn();
    co_return ++loads;
  });
  EXPECT_EQ(cell.state().status, AsyncValue<int>::Status::loading);
  EXPECT_EQ(loads, 0);  // nothing is computed before it is used
  EXPECT_EQ(test::waitFor(cell.read()), 1);
  EXPECT_EQ(test::waitFor(cell.read()), 1);
  cell.invalidate();
  EXPECT_EQ(loads, 1);  // unwatched: stale until the next reader
  EXPECT_EQ(test::waitFor(cell.read()), 2);
}

TEST(AsyncCellTest, ReadersDuringAComputationShareIt) {
  Gate gate;
  AsyncCell<int> cell([&] { return gate.next(); });
  auto first = cell.read();
  auto second = cell.read();
  EXPECT_EQ(gate.waiting(), 1);
  gate.open(7);
  EXPECT_EQ(test::waitFor(std::move(first)), 7);
  EXPECT_EQ(test::waitFor(std::move(second)), 7);
  EXPECT_EQ(cell.computations(), 1);
}

// A holder that goes away while a reader waits for its computation: the
// reader ends with an error when the computation ends, instead of waiting
// for a result that is never published.
TEST(AsyncCellTest, AReaderOfAHolderThatWentAwayEndsWithAnError) {
  Gate gate;
  auto cell = std::make_unique<AsyncCell<int>>([&] { return gate.next(); });
  auto reader = cell->read();
  ASSERT_EQ(gate.waiting(), 1);
  cell.reset();
  gate.open(5);
  for (int i = 0; i < 50 && !reader.isReady(); ++i) spin();
  ASSERT_TRUE(reader.isReady());
  EXPECT_THROW(test::waitFor(std::move(reader)), std::runtime_error);
}

TEST(AsyncCellTest, AFailureKeepsThePreviousValueAndReachesReaders) {
  Gate gate;
  AsyncCell<int> cell([&] { return gate.next(); });
  auto sub = cell.watch([](const AsyncValue<int>&) {});
  gate.open(5);
  spin();
  ASSERT_TRUE(cell.state().isReady());
  cell.invalidate();  // watched: recomputes at once
  EXPECT_EQ(cell.state().status, AsyncValue<int>::Status::loading);
  EXPECT_EQ(cell.state().value, 5);  // the previous value is kept while loading
  gate.fail();
  spin();
  EXPECT_TRUE(cell.state().hasError());
  EXPECT_EQ(cell.state().value, 5);
  EXPECT_THROW(test::waitFor(cell.read()), std::runtime_error);
}

TEST(AsyncCellTest, AnOvertakenComputationPublishesNothing) {
  Gate gate;
  AsyncCell<int> cell([&] { return gate.next(); });
  std::vector<int> seen;
  auto sub = cell.watch([&](const AsyncValue<int>& s) {
    if (s.isReady()) seen.push_back(*s.value);
  });
  cell.invalidate();  // a second computation starts while the first runs
  ASSERT_EQ(gate.waiting(), 2);
  gate.open(1);  // the old one ends first: dropped
  spin();
  gate.open(2);
  spin();
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(AsyncCellTest, RecomputesWhenItsDependencyChanges) {
  Observable<std::string> slot("a");
  std::vector<std::string> loadedFor;
  AsyncCell<std::string> cell([&]() -> QCoro::Task<std::string> {
    const std::string s = slot.get();
    co_await nextTurn();
    loadedFor.push_back(s);
    co_return "account of " + s;
  });
  cell.dependOn(slot);
  std::vector<std::string> seen;
  auto sub = cell.watch([&](const AsyncValue<std::string>& s) {
    if (s.isReady()) seen.push_back(*s.value);
  });
  spin();
  slot.set("b");
  spin();
  EXPECT_EQ(seen, (std::vector<std::string>{"account of a", "account of b"}));

  // Unwatched, a change only marks it stale; the next reader recomputes.
  sub.reset();
  slot.set("c");
  EXPECT_TRUE(cell.isStale());
  EXPECT_EQ(loadedFor.size(), 2u);
  EXPECT_EQ(test::waitFor(cell.read()), "account of c");
}

TEST(AsyncCellTest, ADisposableCellDropsItsValueWhenTheLastWatcherLeaves) {
  int loads = 0;
  AsyncCell<int> cell(
      [&]() -> QCoro::Task<int> {
        co_await nextTurn();
        co_return ++loads;
      },
      Disposal::whenUnwatched);
  auto a = cell.watch([](const AsyncValue<int>&) {});
  auto b = cell.watch([](const AsyncValue<int>&) {});
  spin();
  ASSERT_EQ(cell.state().value, 1);
  a.reset();
  EXPECT_EQ(cell.state().value, 1);  // one watcher is left
  b.reset();
  EXPECT_FALSE(cell.state().value.has_value());
  EXPECT_EQ(test::waitFor(cell.read()), 2);  // computed afresh
  // A lone reader does not keep it either.
  EXPECT_FALSE(cell.state().value.has_value());
}

TEST(AsyncCellTest, AKeptCellRetainsItsValueWithoutWatchers) {
  int loads = 0;
  AsyncCell<int> cell([&]() -> QCoro::Task<int> { co_return ++loads; }, Disposal::keep);
  auto a = cell.watch([](const AsyncValue<int>&) {});
  spin();
  a.reset();
  EXPECT_EQ(cell.state().value, 1);
  EXPECT_EQ(test::waitFor(cell.read()), 1);
}

TEST(AsyncFamilyTest, UnwatchedEntriesAreDroppedAndKeptOnesStay) {
  std::vector<std::string> loads;
  auto loader = [&](const std::string& key) -> QCoro::Task<std::string> {
    loads.push_back(key);
    co_return "v-" + key;
  };
  AsyncFamily<std::string, std::string> dropping(loader, Disposal::whenUnwatched);
  {
    auto sub = dropping.at("x").watch([](const AsyncValue<std::string>&) {});
    auto sub2 = dropping.at("y").watch([](const AsyncValue<std::string>&) {});
    spin();
    EXPECT_EQ(dropping.size(), 2u);
    sub.reset();
    EXPECT_FALSE(dropping.contains("x"));
    EXPECT_TRUE(dropping.contains("y"));
  }
  EXPECT_EQ(dropping.size(), 0u);
  EXPECT_EQ(test::waitFor(dropping.at("x").read()), "v-x");
  EXPECT_EQ(dropping.size(), 0u);  // a read alone does not keep an entry

  AsyncFamily<std::string, std::string> keeping(loader, Disposal::keep);
  EXPECT_EQ(test::waitFor(keeping.at("x").read()), "v-x");
  EXPECT_TRUE(keeping.contains("x"));
  const auto before = loads.size();
  EXPECT_EQ(test::waitFor(keeping.at("x").read()), "v-x");
  EXPECT_EQ(loads.size(), before);
  keeping.invalidate("x");
  EXPECT_EQ(test::waitFor(keeping.at("x").read()), "v-x");
  EXPECT_EQ(loads.size(), before + 1);
}

TEST(DetachedTest, AFailureNobodyWaitsForReachesTheErrorLog) {
  auto log = std::make_shared<ErrorLog>();
  std::vector<std::string> sunk;
  log->setSink([&](const ErrorLog::Entry& e) { sunk.push_back(e.what); });
  runDetached(
      []() -> QCoro::Task<void> {
        co_await nextTurn();
        throw std::runtime_error("disk full");
      }(),
      "saving a setting", log);
  EXPECT_TRUE(log->entries().empty());  // not yet: it fails on a later turn
  spin();
  spin();
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(log->entries()[0].what, "saving a setting");
  EXPECT_EQ(log->entries()[0].message, "disk full");
  EXPECT_EQ(sunk, std::vector<std::string>{"saving a setting"});
}

TEST(ErrorLogTest, KeepsOnlyTheNewestEntries) {
  ErrorLog log(3);
  for (int i = 0; i < 5; ++i) log.record("op" + std::to_string(i), std::string("x"));
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries().front().what, "op2");
  EXPECT_EQ(log.entries().back().what, "op4");
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

TEST(ErrorLogTest, ServesAsTheNotesOfBackgroundWork) {
  ErrorLog log;
  ErrorNotes& notes = log;
  notes.note("index save failed", "/srv/share");
  EXPECT_FALSE(notes.noteIfFdExhaustion(std::make_error_code(std::errc::permission_denied), "open failed", "scan"));
  EXPECT_TRUE(notes.noteIfFdExhaustion(std::make_error_code(std::errc::too_many_files_open), "open failed", "scan"));
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[0].what, "/srv/share");
  EXPECT_EQ(log.entries()[0].message, "index save failed");
  EXPECT_EQ(log.entries()[1].what, "scan");
  EXPECT_EQ(log.entries()[1].message, fdExhaustionNote("open failed", 1));
  EXPECT_EQ(log.entries()[1].kind, ErrorLog::Entry::Kind::Note);
  EXPECT_EQ(log.fdExhaustion().count(), 1);
  EXPECT_EQ(log.fdExhaustion().lastWhere(), "scan");
}

}  // namespace
}  // namespace ql
