#pragma once

#include "app/core/fileindex/hash_workers.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ql {

// Remembers the SHA-256 of files by absolute path, size and last-write time,
// so unchanged files are never read twice; one per process, shared by every
// account slot. Kept in "fs_hash_cache.json" in the support folder,
// written 3 seconds after the last new hash.
//
// Every file is read and hashed on the hashing threads (`HashWorkers`),
// whatever its size, and the results are applied on the owner's event loop;
// the loop never reads a file. Requests for a file that is being hashed
// share that one read.
class FileHashCache {
 public:
  // Blocking hash of one file, run on a hashing thread (tests count or hold
  // reads with it); nullopt when the file cannot be read.
  using Hasher = HashWorkers::Hasher;

  struct Options {
    QString supportDir;             // empty: the application's support folder
    TimerSource* timers = nullptr;  // null: real timers
    Hasher hasher;                  // empty: hashFile
    int threads = 0;                // files read at once; 0: one per core
    std::size_t limit = 20'000;     // entries kept after a save
  };

  // One answer of `hashMany`.
  struct Hashed {
    std::size_t index = 0;  // place of the path in the list given
    std::string path;
    std::optional<std::string> hash;  // nullopt: not a readable regular file
  };

  static constexpr std::int64_t kSaveDelayMs = 3000;

  FileHashCache();
  explicit FileHashCache(Options options);
  ~FileHashCache();
  FileHashCache(const FileHashCache&) = delete;
  FileHashCache& operator=(const FileHashCache&) = delete;

  // The process-wide cache.
  static FileHashCache& instance();

  // Lowercase hex SHA-256 of the file's content, or nullopt when the path is
  // not a readable regular file. A hash is remembered only when the file's
  // size and time stamp did not change while it was being read.
  QCoro::Task<std::optional<std::string>> hashOf(std::string absolutePath);

  // The hashes of many files, each yielded as soon as it is known (not in
  // the order given: `Hashed::index` tells which path it is), with the same
  // answers as `hashOf`. The files are read in parallel by the hashing
  // threads; the batch keeps a bounded number of them queued at a time, so
  // other callers' files wait behind that much at most. Dropping the
  // generator before its end drops the files not yet queued. It ends early,
  // without the missing answers, only when the cache itself goes away.
  //
  //   auto hashes = cache.hashMany(paths);
  //   for (auto it = co_await hashes.begin(); it != hashes.end(); co_await ++it) {
  //     const FileHashCache::Hashed& hashed = *it;  // hashed.index, hashed.hash
  //   }
  QCoro::AsyncGenerator<Hashed> hashMany(std::vector<std::string> absolutePaths);

  // Cancels the pending save and writes now (shutdown, tests).
  QCoro::Task<void> flush();

  // Blocking streaming SHA-256 of a file; nullopt on any read error.
  static std::optional<std::string> hashFile(const std::string& path);

  std::size_t size() const { return entries_.size(); }
  QString filePath() const { return filePath_; }
  // Files read at once.
  int threads() const { return workers_->threads(); }

 private:
  struct Entry {
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::string hash;
    std::uint64_t used = 0;  // recency: larger is more recent
  };
  using Map = std::unordered_map<std::string, Entry>;
  using Answer = std::function<void(const std::optional<std::string>&)>;
  class Batch;

  QCoro::Task<void> ensureLoaded();
  // Both need the cache loaded. `request` answers on a later turn of the loop.
  void request(const std::string& path, Answer answer);
  QFuture<std::optional<std::string>> ask(const std::string& path);
  void queueRead(const std::string& path);
  // Runs `work`, handing the reads it queues to the threads in one go after.
  void holdingReads(const std::function<void()>& work);
  void settle(std::vector<HashProbe> probes);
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
  // Files being read, with whoever waits for them.
  std::unordered_map<std::string, std::vector<Answer>> reading_;
  // Reads asked for while results are applied (or a batch queues several),
  // handed over in one go after.
  std::vector<HashJob> outbox_;
  bool settling_ = false;
  std::unique_ptr<HashWorkers> workers_;
  // Checked after every wait: the cache may be gone when a worker answers.
  Lifetime life_;
};

}  // namespace ql
