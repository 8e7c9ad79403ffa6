#pragma once

// Work a request on an I/O thread hands to the thread that owns the slot's
// state (the index, the trash, the hash cache), and awaits there.

#include "app/core/http/thread_post.h"
#include "app/core/state/detached.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ql {

namespace owner_call_detail {

// One call's outcome: written on the owner's thread before the answer is
// posted back, read on the caller's thread after it arrived. `waiter` is
// the caller's alone.
template <class R>
struct State {
  std::optional<R> value;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};

// Posts the answer back to the caller's thread once: when the work ended,
// or when the posted work is dropped unrun (the owner's thread ended), which
// fails the call instead of leaving the caller waiting.
template <class R>
class Report {
 public:
  Report(std::shared_ptr<State<R>> state, QObject* home) : state_(std::move(state)), home_(home) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report() { send(); }

  State<R>& state() { return *state_; }
  void send() {
    if (!state_) return;
    postToThread(home_, [state = std::move(state_)] {
      if (auto h = std::exchange(state->waiter, nullptr)) h.resume();
    });
  }

 private:
  std::shared_ptr<State<R>> state_;
  QObject* home_;
};

template <class R>
QCoro::Task<void> runAndReport(std::function<QCoro::Task<R>()> work, std::shared_ptr<Report<R>> report) {
  try {
    R result = co_await work();
    report->state().value.emplace(std::move(result));
  } catch (...) {
    report->state().error = std::current_exception();
  }
  report->send();
}

template <class R>
struct Awaiter {
  State<R>* state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace owner_call_detail

// Runs `work` (a function starting a task) on `owner`'s thread and gives its
// result back on the calling thread; at once when that is the owner's thread
// or there is no owner. The calling thread's event loop serves others
// meanwhile. What `work` holds is released on the owner's thread. A failure
// of the work is rethrown here; an owner whose thread no longer runs fails
// the call.
template <class R>
QCoro::Task<R> onOwner(QObject* owner, std::function<QCoro::Task<R>()> work) {
  if (!owner || owner->thread() == QThread::currentThread()) co_return co_await work();
  using namespace owner_call_detail;
  auto state = std::make_shared<State<R>>();
  auto report = std::make_shared<Report<R>>(state, threadAnchor());
  postToThread(owner, [report = std::move(report), work = std::move(work)]() mutable {
    runDetached(runAndReport<R>(std::move(work), std::move(report)), "state owner call");
  });
  // Resumed by the answer, which is posted to this thread: never before
  // this suspends.
  co_await Awaiter<R>{state.get()};
  if (state->error) std::rethrow_exception(state->error);
  if (!state->value) throw std::runtime_error("the state's owner did not answer");
  co_return std::move(*state->value);
}

}  // namespace ql
