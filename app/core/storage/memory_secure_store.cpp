#include "app/core/storage/memory_secure_store.h"

#include "app/core/storage/storage_error.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace ql {

QCoro::Task<void> MemorySecureStore::turn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
  if (failing_) throw StorageError("secure storage unavailable");
}

QCoro::Task<std::optional<std::string>> MemorySecureStore::read(std::string key) {
  co_await turn();
  auto it = entries_.find(key);
  if (it == entries_.end()) co_return std::nullopt;
  // A copy: QCoro 0.8 moves from an lvalue handed to co_return when its type
  // differs from the task's.
  co_return std::optional<std::string>(it->second);
}

QCoro::Task<void> MemorySecureStore::write(std::string key, std::string value) {
  co_await turn();
  ++writes_;
  entries_[std::move(key)] = std::move(value);
}

QCoro::Task<void> MemorySecureStore::remove(std::string key) {
  co_await turn();
  entries_.erase(key);
}

}  // namespace ql
