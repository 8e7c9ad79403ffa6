#pragma once

#include "app/core/state/error_notes.h"
#include "app/core/state/operation_queue.h"
#include "app/core/storage/secret_service_probe.h"
#include "app/core/storage/secrets_file.h"
#include "app/core/storage/secure_store.h"

#include <chrono>

namespace ql {

// The product's SecureStore: the desktop's keyring when a Secret Service
// answers, else a private file, so secrets keep working on a desktop without
// one. Before every operation it asks whether a Secret Service answers
// within the limit:
//  - it does: secrets the file still holds move into the keyring first, and
//    the file is deleted only once every one of them is written there; then
//    the operation goes to the keyring;
//  - it does not: the operation goes to the file (SecretsFile: 0600 in a
//    0700 folder), and the error log gets one note saying so.
// While the file exists it is the truth for every key it names (a removal
// made meanwhile is kept in it, so the keyring's older value goes too when
// the secrets move); a key it does not name is read from the keyring when
// one answers. A move that fails part way leaves the file as it was, to be
// tried again by the next operation. Operations run one after the other.
class FallbackSecureStore final : public SecureStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{5000};

  FallbackSecureStore(SecureStore& keyring, SecretsFile file, SecretServiceProbe& probe,
                      ErrorNotes& notes = ErrorNotes::standard(), std::chrono::milliseconds limit = kDefaultLimit);

  QCoro::Task<std::optional<std::string>> read(std::string key) override;
  QCoro::Task<void> write(std::string key, std::string value) override;
  QCoro::Task<void> remove(std::string key) override;

 private:
  // Whether the keyring takes this operation; moves the file's secrets into
  // it first when it answers.
  QCoro::Task<bool> keyringAnswers();
  QCoro::Task<bool> moveFileIntoKeyring();
  QCoro::Task<std::optional<std::string>> readStep(std::string key);
  QCoro::Task<void> writeStep(std::string key, std::optional<std::string> value);
  void noteOnce(bool& noted, const std::string& text);

  SecureStore& keyring_;
  SecretsFile file_;
  SecretServiceProbe& probe_;
  ErrorNotes& notes_;
  std::chrono::milliseconds limit_;
  OperationQueue queue_;
  bool notedFallback_ = false;
  bool notedFailedMove_ = false;
};

}  // namespace ql
