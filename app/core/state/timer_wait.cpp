#include "app/core/state/timer_wait.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace ql {
namespace {

// Starts the timer outside the coroutine: the closure owns the promise.
std::unique_ptr<OneShotTimer> armed(TimerSource& timers, qint64 ms, std::shared_ptr<QPromise<void>> done) {
  auto timer = timers.makeTimer();
  timer->start(ms, [done] { done->finish(); });
  return timer;
}

}  // namespace

QCoro::Task<void> waitOn(TimerSource& timers, qint64 ms) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> fired = done->future();
  const std::unique_ptr<OneShotTimer> timer = armed(timers, ms, done);
  co_await fired;
}

}  // namespace ql
