#pragma once

// Work a request on an I/O thread hands to the thread that owns the slot's
// state (the index, the trash, the hash cache), and awaits there.

#include "app/core/state/detached.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace ql {

// An object of the calling thread to post work to; it lives as long as the
// thread.
QObject* threadAnchor();

namespace owner_call_detail {

template <class R>
QCoro::Task<void> runAndKeep(std::function<QCoro::Task<R>()> work, std::shared_ptr<QPromise<R>> promise) {
  try {
    R result = co_await work();
    promise->addResult(std::move(result));
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

}  // namespace owner_call_detail

// Runs `work` (a function starting a task) on `owner`'s thread and gives its
// result back on the calling thread; at once when that is the owner's thread
// or there is no owner. What `work` holds is released on the owner's thread.
// A failure of the work is rethrown here; an owner whose thread no longer
// runs fails the call.
template <class R>
QCoro::Task<R> onOwner(QObject* owner, std::function<QCoro::Task<R>()> work) {
  if (!owner || owner->thread() == QThread::currentThread()) co_return co_await work();
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  // The promise is shared with the posted call only: dropped unrun (the
  // owner's thread ended), its destructor cancels and finishes the future.
  QMetaObject::invokeMethod(
      owner,
      [promise = std::move(promise), work = std::move(work)]() mutable {
        runDetached(owner_call_detail::runAndKeep<R>(std::move(work), std::move(promise)), "state owner call");
      },
      Qt::QueuedConnection);
  co_await qCoro(future).waitForFinished();
  future.waitForFinished();  // rethrows the work's failure
  if (future.resultCount() == 0) throw std::runtime_error("the state's owner did not answer");
  co_return future.takeResult();
}

}  // namespace ql
