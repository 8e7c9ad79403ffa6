#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureInterface>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ql {

// Runs asynchronous operations one after the other, in the order in which
// they were started: an operation begins only when the one started before it
// has finished (successfully or not). A notifier uses one so that rapid
// changes each build on the value the previous one left.
class OperationQueue {
 public:
  OperationQueue() : tail_(QtFuture::makeReadyFuture()) {}

  // `op` is a callable returning QCoro::Task<R>; it is called when its turn
  // comes. The returned task completes with the operation's result or
  // rethrows its exception.
  template <typename Op>
  auto run(Op op) -> decltype(op()) {
    using R = typename decltype(op())::value_type;
    // The callable is moved to the heap here, outside any coroutine, and
    // travels as a plain pointer: GCC 12 can copy a closure with owning
    // captures bitwise around a coroutine and then free its members twice.
    return runImpl<R>(new std::function<QCoro::Task<R>()>(std::move(op)));
  }

  // Operations started and not yet finished.
  int pending() const { return pending_; }

 private:
  template <typename R>
  QCoro::Task<R> runImpl(std::function<QCoro::Task<R>()>* rawOp) {
    std::unique_ptr<std::function<QCoro::Task<R>()>> op(rawOp);
    QPromise<void> done;
    done.start();
    QFuture<void> previous = std::exchange(tail_, done.future());
    ++pending_;
    co_await previous;
    struct Finish {
      QPromise<void>& promise;
      int& pending;
      ~Finish() {
        promise.finish();
        --pending;
      }
    } finish{done, pending_};
    if constexpr (std::is_void_v<R>) {
      co_await (*op)();
    } else {
      co_return co_await (*op)();
    }
  }

  QFuture<void> tail_;
  int pending_ = 0;
};

}  // namespace ql
