#pragma once

#include "app/core/storage/secure_store.h"

#include <map>

namespace ql {

// A SecureStore that keeps everything in memory: the stand-in for the
// system's secret service in tests. Each operation completes on the next turn
// of the event loop, like the real one; `setFailing` makes every later
// operation fail with StorageError.
class MemorySecureStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<std::string>> read(std::string key) override;
  QCoro::Task<void> write(std::string key, std::string value) override;
  QCoro::Task<void> remove(std::string key) override;

  void setFailing(bool failing) { failing_ = failing; }
  // Direct access for tests, without the asynchronous round.
  const std::map<std::string, std::string>& entries() const { return entries_; }
  void put(std::string key, std::string value) { entries_[std::move(key)] = std::move(value); }
  int writeCount() const { return writes_; }

 private:
  QCoro::Task<void> turn();
  std::map<std::string, std::string> entries_;
  bool failing_ = false;
  int writes_ = 0;
};

}  // namespace ql
