#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace ql {

// Secrets kept in a file when no Secret Service answers: one JSON object in
// "secrets.json" (mode 0600) inside a folder only the user can enter (0700).
// Each key maps to the Base64 of its value, or to null for a key removed
// while the file was in use: that removal still has to reach the keyring,
// which may hold an older value.
class SecretsFile {
 public:
  // Present values and removals (nullopt), by key.
  using Entries = std::map<std::string, std::optional<std::string>>;

  explicit SecretsFile(QString folder);

  // "<AppDataLocation>/secrets": the user's private data.
  static QString defaultFolder();

  QString path() const;
  bool exists() const;
  // The entries; none when the file does not exist. Throws StorageError when
  // it cannot be read or is not in this form (it is then never overwritten).
  Entries load() const;
  // Replaces the file atomically, making the folder (0700) and the file
  // (0600) private first. Throws StorageError.
  void save(const Entries& entries) const;
  // Deletes the file; throws StorageError when it stays.
  void remove() const;

 private:
  QString folder_;
};

}  // namespace ql
