#pragma once

#include "app/core/storage/secure_store.h"

#include <QString>

namespace ql {

// SecureStore over the desktop's secret service (QtKeychain: the Secret
// Service on Linux, the Credential Manager on Windows). Entries are grouped
// under `service`, the name the keyring shows for them.
class KeychainSecureStore final : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("Quillon Link"));

  QCoro::Task<std::optional<std::string>> read(std::string key) override;
  QCoro::Task<void> write(std::string key, std::string value) override;
  QCoro::Task<void> remove(std::string key) override;

 private:
  QString service_;
};

}  // namespace ql
