#include "app/core/state/detached.h"

#include <QDebug>

#include <exception>

namespace ql {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::string what) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    qWarning().noquote() << QString::fromStdString(what) << "failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << QString::fromStdString(what) << "failed";
  }
}

}  // namespace

void runDetached(QCoro::Task<void> task, std::string what) {
  // The coroutine keeps its own frame alive until it finishes.
  guarded(std::move(task), std::move(what));
}

}  // namespace ql
