#include "app/core/storage/fallback_secure_store.h"

#include "app/core/storage/storage_error.h"

#include <utility>

namespace ql {

FallbackSecureStore::FallbackSecureStore(SecureStore& keyring, SecretsFile file, SecretServiceProbe& probe,
                                         ErrorNotes& notes, std::chrono::milliseconds limit)
    : keyring_(keyring), file_(std::move(file)), probe_(probe), notes_(notes), limit_(limit) {}

// The public operations are plain functions: the closures that own the key
// and value are made here, outside any coroutine (GCC 12 can copy them
// bitwise around one).
QCoro::Task<std::optional<std::string>> FallbackSecureStore::read(std::string key) {
  return queue_.run([this, key = std::move(key)] { return readStep(key); });
}

QCoro::Task<void> FallbackSecureStore::write(std::string key, std::string value) {
  return queue_.run([this, key = std::move(key), value = std::move(value)] { return writeStep(key, value); });
}

QCoro::Task<void> FallbackSecureStore::remove(std::string key) {
  return queue_.run([this, key = std::move(key)] { return writeStep(key, std::nullopt); });
}

void FallbackSecureStore::noteOnce(bool& noted, const std::string& text) {
  if (std::exchange(noted, true)) return;
  notes_.note(text, "secure storage");
}

// co_await only in plain statements here: GCC 12 leaks the awaited task of a
// co_await inside a condition.
QCoro::Task<bool> FallbackSecureStore::keyringAnswers() {
  const bool answers = co_await probe_.answers(limit_);
  if (!answers) {
    noteOnce(notedFallback_, "no Secret Service answered within " + std::to_string(limit_.count()) +
                                 " ms; secrets are kept in " + file_.path().toStdString() +
                                 " (readable by this user only) until one does");
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> FallbackSecureStore::moveFileIntoKeyring() {
  if (!file_.exists()) co_return true;
  const SecretsFile::Entries entries = file_.load();
  try {
    for (const auto& [key, value] : entries) {
      if (value) {
        co_await keyring_.write(key, *value);
      } else {
        co_await keyring_.remove(key);
      }
    }
  } catch (const StorageError& e) {
    noteOnce(notedFailedMove_, std::string("secrets could not move into the Secret Service; they stay in ") +
                                   file_.path().toStdString() + ": " + e.what());
    co_return false;
  }
  // Every secret is in the keyring now: only then does the file go.
  file_.remove();
  co_return true;
}

QCoro::Task<std::optional<std::string>> FallbackSecureStore::readStep(std::string key) {
  const bool keyring = co_await keyringAnswers();
  bool moved = false;
  if (keyring) moved = co_await moveFileIntoKeyring();
  if (moved) co_return co_await keyring_.read(key);
  const SecretsFile::Entries entries = file_.load();
  if (const auto it = entries.find(key); it != entries.end()) co_return std::optional<std::string>(it->second);
  if (keyring) co_return co_await keyring_.read(key);
  co_return std::nullopt;
}

QCoro::Task<void> FallbackSecureStore::writeStep(std::string key, std::optional<std::string> value) {
  const bool keyring = co_await keyringAnswers();
  bool moved = false;
  if (keyring) moved = co_await moveFileIntoKeyring();
  if (moved) {
    if (value) {
      co_await keyring_.write(key, *value);
    } else {
      co_await keyring_.remove(key);
    }
    co_return;
  }
  SecretsFile::Entries entries = file_.load();
  entries[key] = std::move(value);
  file_.save(entries);
}

}  // namespace ql
