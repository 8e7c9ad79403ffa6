/*
 * Routes each call from the desktop host to the handler registered for its method, else to the
 * fallback, else to a "not implemented" answer. `attach` points a receiver at `dispatch`, which
 * reads the tables that `on` and `otherwise` fill. A handler may fail by throwing before it
 * returns a task or while its task runs; both ways end as the platform error "error" and a log
 * entry.
 */
#include "app/core/host/host_calls.h"

#include "app/core/state/error_log.h"

#include <exception>

namespace ql {
namespace {

QCoro::Task<HostOutcome> answered(HostOutcome outcome) { co_return outcome; }

// Takes its parameters by value, so the coroutine frame owns them after `dispatch` has returned.
QCoro::Task<HostOutcome> guarded(QCoro::Task<HostOutcome> task, QString method, std::weak_ptr<ErrorLog> errors) {
  std::exception_ptr failure;
  try {
    HostOutcome outcome = co_await std::move(task);
    co_return outcome;
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto log = errors.lock()) log->record("host call " + method.toStdString(), failure);
  co_return HostOutcome::error(QStringLiteral("error"), QString::fromStdString(describeError(failure)));
}

}  // namespace

HostCalls::HostCalls(std::weak_ptr<ErrorLog> errors) : errors_(std::move(errors)) {}

HostCalls::~HostCalls() { attach(nullptr); }

void HostCalls::attach(HostCallReceiver* receiver) {
  // The installed handler captures `this`, so the old receiver is emptied first. A receiver must
  // therefore still exist when it is replaced and when this object is destroyed.
  if (receiver_ != nullptr) receiver_->setCallHandler({});
  receiver_ = receiver;
  if (receiver_ != nullptr) {
    receiver_->setCallHandler([this](QString method, QVariantMap args) { return dispatch(method, std::move(args)); });
  }
}

Subscription HostCalls::on(const QString& method, MethodHandler handler) {
  const std::uint64_t id = ++nextId_;
  (*handlers_)[method] = Entry{std::move(handler), id};
  std::weak_ptr<Table> weak = handlers_;
  return Subscription([weak, method, id] {
    auto table = weak.lock();
    if (!table) return;
    auto it = table->find(method);
    // The id guards a newer registration: if ids 1 and 2 took the same method, ending subscription
    // 1 finds id 2 and erases nothing.
    if (it != table->end() && it->second.id == id) table->erase(it);
  });
}

Subscription HostCalls::otherwise(FallbackHandler handler) {
  const std::uint64_t id = ++nextId_;
  *fallback_ = Fallback{std::move(handler), id};
  std::weak_ptr<Fallback> weak = fallback_;
  return Subscription([weak, id] {
    auto fallback = weak.lock();
    if (fallback && fallback->id == id) *fallback = Fallback{};
  });
}

QCoro::Task<HostOutcome> HostCalls::dispatch(QString method, QVariantMap args) {
  // Copies: a handler may unregister itself while it runs.
  MethodHandler handler;
  if (auto it = handlers_->find(method); it != handlers_->end()) {
    handler = it->second.handler;
  } else if (fallback_->handler) {
    const FallbackHandler fallback = fallback_->handler;
    handler = [fallback, method](QVariantMap a) { return fallback(method, std::move(a)); };
  } else {
    return answered(HostOutcome::missing());
  }
  try {
    return guarded(handler(std::move(args)), method, errors_);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (auto log = errors_.lock()) log->record("host call " + method.toStdString(), failure);
    return answered(HostOutcome::error(QStringLiteral("error"), QString::fromStdString(describeError(failure))));
  }
}

}  // namespace ql
