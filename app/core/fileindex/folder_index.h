#pragma once

#include "app/core/fileindex/entry_map.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/folder_walk.h"
#include "app/core/fileindex/index_entry.h"
#include "app/core/fileindex/remote_index.h"
#include "app/core/state/clock.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"
#include "app/core/util/json.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace ql {

class ErrorNotes;
class FileHashCache;

// The ignore rules as the scan uses them: the built-in rules and the user's
// ".stignore" in the root.
struct IgnoreRules {
  using Matcher = std::function<bool(const std::string& relPath)>;
  // Trash, hidden and partial files, service folders below the top level.
  Matcher builtIn;
  // Last-write time of the root's ".stignore" in ms, nullopt when absent.
  std::function<std::optional<std::int64_t>(const std::string& root)> stignoreMtimeMs;
  // The root's ".stignore" rules (an absent or unreadable file matches nothing).
  std::function<Matcher(const std::string& root)> loadStIgnore;

  // The real rules of the file server.
  static IgnoreRules standard();
};

// The version-vector index of one account slot's shared root: a record per
// relative path (files, folders, tombstones) and an index version that grows
// with every change batch. Loaded lazily from "fs_index_<deviceKey>.json" in
// the support folder and saved 3 seconds after the last change.
class FolderIndex {
 public:
  struct Options {
    QString supportDir;                 // empty: the application's support folder
    const Clock* clock = nullptr;       // null: the system clock
    TimerSource* timers = nullptr;      // null: real timers
    FileHashCache* hashes = nullptr;    // null: FileHashCache::instance()
    ErrorNotes* notes = nullptr;        // null: ErrorNotes::standard()
    std::optional<IgnoreRules> ignore;  // nullopt: IgnoreRules::standard()
    // Walks the root on a worker thread; empty: walkTree.
    std::function<WalkResult(const std::string& root)> walk;
  };

  static constexpr std::int64_t kSaveDelayMs = 3000;
  static constexpr std::int64_t kTombstoneLifetimeMs = 2'592'000'000;  // 30 days
  static constexpr const char* kScanPlace = "FolderIndex.scan";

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
  void put(IndexEntry entry);
  bool erase(const std::string& relPath);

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

  // Brings the records up to date with the tree under the root: new and
  // changed paths get a bumped version, vanished ones become tombstones
  // (only after a complete walk, and not when most of the folder vanished at
  // once). True when any record changed. Scans of one index run one at a
  // time.
  QCoro::Task<bool> scan();
  // Set by a scan that found most of the folder gone; cleared by the next
  // complete scan that finds it normal.
  bool contentsVanished() const { return contentsVanished_; }
  bool walkFailed() const { return walkFailed_; }
  // The paths the last scan left out because their bytes are no UTF-8 (the
  // index's JSON cannot carry them), with U+FFFD for each bad sequence: the
  // files stay where they are, and the sync names them.
  const std::vector<std::string>& undecodableNames() const { return undecodableNames_; }

  // The built-in or ".stignore" rules (as the last scan loaded them) match.
  bool isIgnoredPath(const std::string& relPath) const;
  // The relative path of an absolute path under the root; nullopt outside
  // it or for the root itself.
  std::optional<std::string> relOf(const std::string& absolutePath) const;
  // A last-write time that is never in the future.
  std::int64_t saneMtime(std::int64_t mtimeMs, std::int64_t size, const IndexEntry* previous) const;

  // A deletion of a path the index has never seen (deleted through the
  // server or the browser before a scan recorded it).
  void seedTombstone(const std::string& relPath, bool isDir = false);
  // A peer's deletion: its vector as it is.
  void applyRemoteDelete(const std::string& relPath, const VersionVector& version, const std::string& hash = {},
                         bool isDir = false);
  // A file received from a peer and written at `file`: its time stamp is set
  // to the peer's, then recorded with the peer's hash and vector. Throws
  // std::system_error when the file's status cannot be read.
  QCoro::Task<void> applyRemoteAsync(std::string relPath, IndexEntry peer, std::string file);
  void applyRemoteStat(const std::string& relPath, const IndexEntry& peer, const FileStatus& status);
  // Keeps a live file against a peer's deletion.
  void reintroduce(const std::string& relPath, const VersionVector& version);
  void mergeVersion(const std::string& relPath, const VersionVector& version);
  // Drops tombstones older than 30 days.
  void gcTombstones();

  // Deletes the index files of the support folder whose recorded root is
  // empty or absent; an index whose root folder merely does not exist is
  // kept. Returns how many were deleted.
  static QCoro::Task<int> sweepRootlessIndexes(QString supportDir = {});

 private:
  struct Loaded;
  static Loaded readFile(const QString& path, const std::string& root);
  void save();
  QCoro::Task<void> saveNow();
  QCoro::Task<bool> scanNow();
  void refreshIgnore();
  bool ignoredNow(const std::string& relPath) const;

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
  // Scan state.
  std::string rootNoSlash_;
  IgnoreRules ignore_;
  IgnoreRules::Matcher stignore_;
  bool ignoreLoaded_ = false;
  std::optional<std::int64_t> stignoreMtime_;
  bool contentsVanished_ = false;
  bool walkFailed_ = false;
  std::vector<std::string> undecodableNames_;
  std::error_code walkError_;
  OperationQueue scans_;
  bool scanning_ = false;
  // Paths that other operations wrote while a scan waited: that scan's walk
  // may predate them, so it must not turn them into tombstones.
  std::set<std::string> changedDuringScan_;

  Lifetime life_;
};

}  // namespace ql
