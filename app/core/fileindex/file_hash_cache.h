#pragma once

#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ql {

// Remembers the SHA-256 of files by absolute path, size and last-write time,
// so unchanged files are never read twice; one per process, shared by every
// account slot. Kept in "fs_hash_cache.json" in the support folder,
// written 3 seconds after the last new hash.
class FileHashCache {
 public:
  // Computes the hash of a large file off the event loop; the future
  // finishes with the hash, or nullopt when the file cannot be read.
  using WorkerHasher = std::function<QFuture<std::optional<std::string>>(std::string path)>;

  struct Options {
    QString supportDir;             // empty: the application's support folder
    TimerSource* timers = nullptr;  // null: real timers
    WorkerHasher worker;            // empty: the global thread pool
    std::size_t limit = 20'000;     // entries kept after a save
  };

  static constexpr std::int64_t kWorkerThreshold = 8'388'608;  // 8 MiB
  static constexpr std::int64_t kSaveDelayMs = 3000;

  FileHashCache();
  explicit FileHashCache(Options options);
  ~FileHashCache();
  FileHashCache(const FileHashCache&) = delete;
  FileHashCache& operator=(const FileHashCache&) = delete;

  // The process-wide cache.
  static FileHashCache& instance();

  // Lowercase hex SHA-256 of the file's content, or nullopt when the path is
  // not a readable regular file. Files of 8 MiB and more are hashed by the
  // worker. A hash is remembered only when the file's size and time stamp did
  // not change while it was being read.
  QCoro::Task<std::optional<std::string>> hashOf(std::string absolutePath);

  // Cancels the pending save and writes now (shutdown, tests).
  QCoro::Task<void> flush();

  // Blocking streaming SHA-256 of a file; nullopt on any read error.
  static std::optional<std::string> hashFile(const std::string& path);

  std::size_t size() const { return entries_.size(); }
  QString filePath() const { return filePath_; }

 private:
  struct Entry {
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::string hash;
    std::uint64_t used = 0;  // recency: larger is more recent
  };
  using Map = std::unordered_map<std::string, Entry>;

  QCoro::Task<void> ensureLoaded();
  void markDirty();
  QCoro::Task<void> save();
  QCoro::Task<void> saveNow();
  static Map load(const QString& path);
  QCoro::Task<void> evict();

  Options options_;
  std::unique_ptr<OneShotTimer> saveTimer_;
  Map entries_;
  std::uint64_t useCounter_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
  QFuture<Map> pendingLoad_;
  bool dirty_ = false;
  QString filePath_;
  OperationQueue saves_;
  // Checked after every wait: the cache may be gone when a worker answers.
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace ql
