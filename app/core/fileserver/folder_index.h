#pragma once

#include "app/core/fileserver/entry_map.h"
#include "app/core/fileserver/index_entry.h"
#include "app/core/fileserver/remote_index.h"
#include "app/core/state/clock.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"
#include "app/core/util/json.h"

#include <QFuture>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class FileHashCache;

// The version-vector index of one account slot's shared root: a record per
// relative path (files, folders, tombstones) and an index version that grows
// with every change batch. Loaded lazily from "fs_index_<deviceKey>.json" in
// the support folder and saved 3 seconds after the last change.
class FolderIndex {
 public:
  struct Options {
    QString supportDir;                // empty: the application's support folder
    const Clock* clock = nullptr;      // null: the system clock
    TimerSource* timers = nullptr;     // null: real timers
    FileHashCache* hashes = nullptr;   // null: FileHashCache::instance()
  };

  static constexpr std::int64_t kSaveDelayMs = 3000;

  FolderIndex(std::string deviceKey, std::string root);
  FolderIndex(std::string deviceKey, std::string root, Options options);
  ~FolderIndex();
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  const std::string& deviceKey() const { return deviceKey_; }
  const std::string& root() const { return root_; }
  std::int64_t version() const { return version_; }
  bool loaded() const { return loaded_; }
  // The index file; known once the load has started.
  QString filePath() const { return filePath_; }

  // All records in map order, tombstones included.
  std::vector<IndexEntry> entries() const { return entries_.all(); }
  // The records that are not tombstones.
  std::vector<IndexEntry> live() const;
  const IndexEntry* find(const std::string& relPath) const { return entries_.find(relPath); }
  std::size_t size() const { return entries_.size(); }
  // Direct writes for the index-based sync; it calls touch() after them.
  void put(IndexEntry entry) { entries_.put(std::move(entry)); }
  bool erase(const std::string& relPath) { return entries_.erase(relPath); }

  // Completes at once when loaded; concurrent callers share one load.
  QCoro::Task<void> ensureLoaded();
  // Records a change batch: index version + 1, save 3 seconds later.
  void touch();
  // Cancels the pending save and saves now.
  QCoro::Task<void> flush();
  // Empties the index and deletes its file.
  QCoro::Task<void> reset();

  // {"v":2|1,"device","version","files"}: v 1 leaves folder rows out.
  OrderedJson toWire(bool includeFolders) const;
  // {"version": n}
  OrderedJson versionAnswer() const;
  // nullopt for a value that is not an index; throws FormatError for one
  // with wrongly typed rows or "device".
  static std::optional<RemoteIndex> parseWire(const OrderedJson& value);

  // Deletes the index files of the support folder whose recorded root is
  // empty or absent; an index whose root folder merely does not exist is
  // kept. Returns how many were deleted.
  static QCoro::Task<int> sweepRootlessIndexes(QString supportDir = {});

 private:
  struct Loaded;
  static Loaded readFile(const QString& path, const std::string& root);
  void save();
  QCoro::Task<void> saveNow();

  std::string deviceKey_;
  std::string root_;
  Options options_;
  EntryMap entries_;
  std::int64_t version_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
  QFuture<std::shared_ptr<Loaded>> pendingLoad_;
  bool dirty_ = false;
  QString filePath_;
  std::unique_ptr<OneShotTimer> saveTimer_;
  OperationQueue saves_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace ql
