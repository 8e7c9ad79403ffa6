#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

namespace ql {

// Bounds how many asynchronous operations of one kind run at once (open
// sockets, for example). `acquire` completes at once while a permit is free
// and otherwise when one is released; waiters get permits in the order they
// asked. Used from the event loop's thread only; a waiter resumes from the
// event loop, never inside `release`.
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(int permits) : free_(permits < 1 ? 1 : permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  QCoro::Task<void> acquire() {
    if (free_ > 0 && waiters_.empty()) {
      --free_;
      co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    waiters_.push_back(promise);
    co_await promise->future();
  }

  // Hands the permit to the longest waiter, or frees it.
  void release() {
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->finish();
  }

  int available() const { return free_; }
  int waiting() const { return static_cast<int>(waiters_.size()); }

  // Holds one permit for its lifetime.
  class Permit {
   public:
    explicit Permit(AsyncSemaphore& owner) : owner_(&owner) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { owner_->release(); }

   private:
    AsyncSemaphore* owner_;
  };

 private:
  int free_;
  std::deque<std::shared_ptr<QPromise<void>>> waiters_;
};

}  // namespace ql
