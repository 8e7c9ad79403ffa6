#pragma once

// Waits for a task for at most a given time on an injectable timer source.

#include "app/core/state/timer_source.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <optional>

namespace ql {

namespace first_within_detail {

template <typename T>
struct Race {
  QPromise<std::optional<T>> promise;
  std::unique_ptr<OneShotTimer> timer;
  bool decided = false;

  void decide(std::optional<T> value) {
    if (decided) return;
    decided = true;
    if (timer) timer->stop();
    promise.addResult(std::move(value));
    promise.finish();
  }
};

template <typename T>
QCoro::Task<void> runRacer(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  std::exception_ptr error;
  std::optional<T> value;
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  if (race->decided) co_return;  // too late: the result is dropped
  if (error) {
    race->decided = true;
    race->timer->stop();
    race->promise.setException(error);
    race->promise.finish();
    co_return;
  }
  race->decide(std::move(value));
}

}  // namespace first_within_detail

// The task's result when it completes within `ms`, else none; the task then
// runs on and its late result (or failure) is dropped. A failure within the
// limit reaches the caller. Whatever the task uses must outlive it.
template <typename T>
QCoro::Task<std::optional<T>> firstWithin(QCoro::Task<T> task, qint64 ms, TimerSource& timers) {
  auto race = std::make_shared<first_within_detail::Race<T>>();
  race->promise.start();
  QFuture<std::optional<T>> outcome = race->promise.future();
  race->timer = timers.makeTimer();
  std::weak_ptr<first_within_detail::Race<T>> weak = race;
  race->timer->start(ms, [weak] {
    if (auto r = weak.lock()) r->decide(std::nullopt);
  });
  first_within_detail::runRacer(std::move(task), race);
  co_return co_await outcome;
}

}  // namespace ql
