#include "app/core/state/lifetime.h"

#include "tests/support/coro_wait.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ql {
namespace {

// An object whose member coroutine waits, then writes to itself only if it
// still lives.
class Waiter {
 public:
  QCoro::Task<bool> waitThenWrite(QTimer& timer) {
    const LifeToken token = life_.token();
    co_await timer;
    if (token.gone()) co_return false;
    written_ = true;
    co_return true;
  }
  QCoro::Task<void> waitThenEnsure(QTimer& timer) {
    const LifeToken token = life_.token();
    co_await timer;
    token.ensure();
    written_ = true;
  }
  void end() { life_.end(); }
  bool written_ = false;

 private:
  Lifetime life_;
};

struct Case {
  const char* name;
  bool destroy;   // the owner goes while the coroutine waits
  bool endEarly;  // the owner ends its tokens while the coroutine waits
  bool expectAlive;
};

class LifetimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(LifetimeTest, ATokenSaysWhetherItsOwnerOutlivedTheWait) {
  const Case c = GetParam();
  QTimer timer;
  timer.setSingleShot(true);
  timer.setInterval(5);
  auto waiter = std::make_unique<Waiter>();
  timer.start();  // an idle timer would let the coroutine through at once
  auto task = waiter->waitThenWrite(timer);
  if (c.endEarly) waiter->end();
  if (c.destroy) waiter.reset();
  EXPECT_EQ(test::waitFor(std::move(task)), c.expectAlive);
  if (waiter) {
    EXPECT_EQ(waiter->written_, c.expectAlive);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LifetimeTest,
                         ::testing::Values(Case{"kept", false, false, true}, Case{"destroyed", true, false, false},
                                           Case{"ended", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LifetimeEnsure, ThrowsOnlyWhenTheOwnerWentAway) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.setInterval(5);
  auto gone = std::make_unique<Waiter>();
  timer.start();
  auto task = gone->waitThenEnsure(timer);
  gone.reset();
  EXPECT_THROW(test::waitFor(std::move(task)), LifetimeEnded);

  Waiter kept;
  QTimer timer2;
  timer2.setSingleShot(true);
  timer2.setInterval(5);
  timer2.start();
  auto task2 = kept.waitThenEnsure(timer2);
  EXPECT_NO_THROW(test::waitFor(std::move(task2)));
  EXPECT_TRUE(kept.written_);
}

TEST(LifetimeEnd, TokensTakenAfterAnEndSeeTheOwnerAlive) {
  Lifetime life;
  const LifeToken before = life.token();
  life.end();
  const LifeToken after = life.token();
  EXPECT_TRUE(before.gone());
  EXPECT_TRUE(after.alive());
  EXPECT_TRUE(LifeToken().gone());
}

}  // namespace
}  // namespace ql
