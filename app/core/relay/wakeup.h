#pragma once

// Where a coroutine of the relay agent waits for the first of several events
// (a socket signal, a timer, an answer), or for its owner to go away.
//
// The first `fire` decides the reason; later ones are ignored. The waiting
// coroutine is resumed from a fresh turn of the event loop, never from inside
// the signal or timer that fired, so it may freely delete what fired it.
// `cancel` (the owner is being destroyed) resumes it at once, so no
// coroutine frame is left suspended for ever; the coroutine then checks its
// owner's liveness before touching anything of the owner.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace ql {

class Wakeup : public std::enable_shared_from_this<Wakeup> {
 public:
  static constexpr int kPending = -1;
  static constexpr int kCancelled = 0;

  // `reason` > 0; the first one wins.
  void fire(int reason) {
    if (reason_ != kPending) return;
    reason_ = reason;
    if (!waiter_) return;
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (auto h = std::exchange(self->waiter_, nullptr)) h.resume();
        },
        Qt::QueuedConnection);
  }
  // Resumes the waiter now; a wait not yet decided ends as cancelled.
  void cancel() {
    if (reason_ == kPending) reason_ = kCancelled;
    if (auto h = std::exchange(waiter_, nullptr)) h.resume();
  }
  bool fired() const { return reason_ != kPending; }
  int reason() const { return reason_; }

  // `co_await wait->untilFired()` gives the reason. (The awaiter holds the
  // wait by pointer: GCC 12 may copy an awaiter, never the wait itself.)
  struct Awaiter {
    std::shared_ptr<Wakeup> wait;
    bool await_ready() const noexcept { return wait->fired(); }
    void await_suspend(std::coroutine_handle<> h) const noexcept { wait->waiter_ = h; }
    int await_resume() const noexcept { return wait->reason_; }
  };
  Awaiter untilFired() { return Awaiter{shared_from_this()}; }

  Wakeup() = default;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

 private:
  int reason_ = kPending;
  std::coroutine_handle<> waiter_;
};

// The waits an owner has handed out, so its destructor can end them all.
class WakeupSet {
 public:
  std::shared_ptr<Wakeup> make() {
    std::erase_if(waits_, [](const std::weak_ptr<Wakeup>& w) { return w.expired(); });
    auto w = std::make_shared<Wakeup>();
    waits_.push_back(w);
    return w;
  }
  void cancelAll() {
    auto waits = std::exchange(waits_, {});
    for (const auto& weak : waits) {
      if (auto w = weak.lock()) w->cancel();
    }
  }

 private:
  std::vector<std::weak_ptr<Wakeup>> waits_;
};

}  // namespace ql
