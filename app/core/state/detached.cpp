#include "app/core/state/detached.h"

#include "app/core/state/error_log.h"

#include <QDebug>

#include <exception>

namespace ql {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::string what, std::weak_ptr<ErrorLog> log) {
  std::exception_ptr error;
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  if (auto l = log.lock()) {
    l->record(std::move(what), error);
  } else {
    qWarning().noquote() << QString::fromStdString(what) << "failed:" << QString::fromStdString(describeError(error));
  }
}

}  // namespace

void runDetached(QCoro::Task<void> task, std::string what) {
  // The coroutine keeps its own frame alive until it finishes.
  guarded(std::move(task), std::move(what), {});
}

void runDetached(QCoro::Task<void> task, std::string what, std::weak_ptr<ErrorLog> log) {
  guarded(std::move(task), std::move(what), std::move(log));
}

}  // namespace ql
