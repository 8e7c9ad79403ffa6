#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace ql {

// Storage for secrets (the server list, account passwords and tokens): text
// values under text keys, kept by the operating system's secret service.
// Every operation is asynchronous; failures throw StorageError.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // Nothing when the key is absent.
  virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
  virtual QCoro::Task<void> write(std::string key, std::string value) = 0;
  // Removing an absent key succeeds.
  virtual QCoro::Task<void> remove(std::string key) = 0;
};

}  // namespace ql
