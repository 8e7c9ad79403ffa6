#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ql {

namespace detail {
// The outcome of one write of the preferences file, shared by every change
// it carries.
struct PrefsBatch {
  bool done = false;
  std::string error;  // empty on success
  std::vector<std::coroutine_handle<>> waiters;
  void settle(std::string err);
};
}  // namespace detail

// A started change of the preferences: co_await it to wait until the change
// is durable (throws StorageError when the file could not be written).
// Dropping it is fine: the change is written all the same.
class PrefsWrite {
 public:
  explicit PrefsWrite(std::shared_ptr<detail::PrefsBatch> batch) : batch_(std::move(batch)) {}
  bool isFinished() const { return !batch_ || batch_->done; }

  bool await_ready() const noexcept { return isFinished(); }
  void await_suspend(std::coroutine_handle<> h) const { batch_->waiters.push_back(h); }
  void await_resume() const;

 private:
  std::shared_ptr<detail::PrefsBatch> batch_;
};

using StringList = std::vector<std::string>;
// The four kinds a preference can hold.
using PrefValue = std::variant<bool, std::int64_t, std::string, StringList>;

// The application's key-value preferences: one JSON file, all values kept in
// memory.
//
// - Reads are synchronous and come from memory. A typed read of a key that
//   holds another kind returns nothing.
// - A write or removal changes memory at once, so a read made right after it
//   (even when nobody awaits the write) sees the new value. The returned
//   PrefsWrite finishes when the change is durable on disk.
// - The file is replaced atomically (temporary file, fsync, rename, fsync of
//   the folder) on a worker thread, so a crash never leaves a half-written
//   file, and the event loop never waits for the disk. Changes made while a
//   write is running are collected into the next one; every file written holds
//   every change made before it, so concurrent writers never lose each other.
//
// All calls are made from the thread that owns the event loop.
class PrefsStore {
 public:
  // Opens (or starts) the store in `filePath`. A file that cannot be parsed
  // is kept aside as "<file>.corrupt-<ms since epoch>" and the store starts
  // empty, so a damaged file is never silently overwritten.
  explicit PrefsStore(QString filePath);
  // Writes outstanding changes before going away.
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // "<AppDataLocation>/prefs.json".
  static QString defaultFilePath();

  QString filePath() const;

  std::optional<PrefValue> get(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<StringList> getStringList(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Every key held, in ascending order.
  std::vector<std::string> keys() const;

  PrefsWrite set(std::string key, PrefValue value);
  PrefsWrite setBool(std::string key, bool value);
  PrefsWrite setInt(std::string key, std::int64_t value);
  PrefsWrite setString(std::string key, std::string value);
  PrefsWrite setStringList(std::string key, StringList value);
  // Removing an absent key writes nothing; it finishes once earlier changes
  // are durable.
  PrefsWrite remove(std::string key);

  // Completes when every change made so far is durable.
  PrefsWrite flush();

  // Reads the file again, for values another process may have stored: once
  // this process's changes are durable, memory becomes what the file holds.
  // Throws StorageError (memory unchanged) when a write failed or the file
  // cannot be read or parsed; a missing file changes nothing.
  QCoro::Task<void> reload();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ql
