#pragma once

#include "app/core/fileindex/remote_index.h"
#include "app/core/state/clock.h"
#include "app/core/sync/global_index.h"
#include "app/core/sync/sync_cancel.h"
#include "app/core/sync/sync_paths.h"
#include "app/core/webdav/webdav_dav_client.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ql {

class FileHashCache;
class FileTrash;
class FolderIndex;
class WebDavDavClient;
struct UnportablePath;

// A peer that sent its folder index: its device key, the index, the client
// that reaches it (its transfer encryption already follows the index's
// "enc") and the base address of the route that answered.
struct GlobalPeer {
  std::string device;
  RemoteIndex index;
  std::shared_ptr<WebDavDavClient> client;
  QString baseUrl;
};

struct IndexedSyncResult {
  int downloaded = 0;
  int deleted = 0;
  int conflicts = 0;
  int failed = 0;
  std::map<std::string, int> failuresByDevice;
  // "path: error", the first 50; also "path: reason" for each path left
  // out because other devices cannot store its name (not a failure)
  std::vector<std::string> errors;
  bool cancelled = false;  // stopped early at the caller's request
};

// Brings this device's shared folder to the state all devices of the account
// agree on, from the indexes of the peers a sync pass reached. It only pulls:
// folders are made and removed here, files downloaded from the winning peer
// (or copied from identical content already in the folder), deletions moved
// into the trash, and a local edit that loses kept as a conflict copy.
// One object serves one pass; everything runs on the event loop, with file
// copies and hashing on worker threads.
class IndexedSyncService {
 public:
  using Progress = std::function<void(std::int64_t doneBytes, std::int64_t totalBytes)>;

  struct Options {
    FileHashCache* hashes = nullptr;  // null: FileHashCache::instance()
    const Clock* clock = nullptr;     // null: the system clock (conflict copy ages)
    std::shared_ptr<SyncCancel> cancel;
  };

  // One worker per request the client runs at once to a host.
  static constexpr int kWorkers = WebDavDavClient::kRequestsPerHost;
  static constexpr std::size_t kMaxErrors = 50;
  static constexpr std::int64_t kConflictLifetimeMs = 2'592'000'000;  // 30 days
  static constexpr std::int64_t kFallbackTrashDays = 3;

  // `joinPending`: the first sync after this device joined the account;
  // local files the account deleted then survive and spread back. Without a
  // trash, one of the index's root with 3 days' retention.
  IndexedSyncService(bool joinPending, std::shared_ptr<FolderIndex> index, std::shared_ptr<FileTrash> trash = {});
  IndexedSyncService(bool joinPending, std::shared_ptr<FolderIndex> index, std::shared_ptr<FileTrash> trash,
                     Options options);
  ~IndexedSyncService();
  IndexedSyncService(const IndexedSyncService&) = delete;
  IndexedSyncService& operator=(const IndexedSyncService&) = delete;

  // Scans the index, plans against the peers' indexes and carries the plan
  // out. A failing scan ends the call with its error; a failing path is
  // counted and left for a later pass.
  QCoro::Task<IndexedSyncResult> syncGlobal(QString rootPath, Progress onProgress, std::vector<GlobalPeer> peers);

  static bool aWinsGlobal(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db) {
    return ql::aWinsGlobal(a, da, b, db);
  }
  static bool laterActionWins(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db) {
    return ql::laterActionWins(a, da, b, db);
  }
  // "docs/report.pdf" for "d4": "docs/report.sync-conflict-d4.pdf"; a copy
  // number above 1 goes after the key ("report.sync-conflict-d4-2.pdf").
  static std::string conflictNameFor(const std::string& relPath, const std::string& device, int copy = 1);
  static constexpr const char* kConflictMarker = ".sync-conflict-";

 private:
  struct Plan;
  enum class Placed { installed, keptLocal };

  QCoro::Task<void> runWorker(Plan& plan);
  QCoro::Task<void> reconcile(Plan& plan, const std::string& path);
  QCoro::Task<void> resolveConflict(Plan& plan, const GlobalPeer& peer, const IndexEntry& mine, const std::string& path,
                                    const GlobalEntry& w);
  QCoro::Task<void> download(Plan& plan, const GlobalPeer& peer, const GlobalEntry& w, const std::string& path,
                             const IndexEntry* mine);
  FileHashCache& hashes() const;
  QCoro::Task<bool> copyFromLocalTwin(Plan& plan, const GlobalEntry& w, const std::string& path,
                                      const IndexEntry* mine);
  QCoro::Task<Placed> place(Plan& plan, std::string received, const std::string& path, const IndexEntry* mine,
                            const GlobalEntry& w);
  QCoro::Task<bool> changedSincePlan(const std::string& localPath, const IndexEntry* mine);
  // Keeps `source` beside the path as the named device's conflict copy,
  // never replacing an older copy; false when a copy with the same content
  // is already there.
  QCoro::Task<bool> keepAsConflictCopy(std::string source, std::string relPath, std::string device, bool moveSource);
  QCoro::Task<void> keepLosingPeerCopy(const GlobalPeer& peer, const std::string& path, const GlobalEntry& w);
  QCoro::Task<void> deleteLocal(const std::string& path, const VersionVector& version, const IndexEntry* mine);
  bool keepOnJoin(const std::string& path, const VersionVector& version);
  std::optional<std::int64_t> ancestorDeletedAtMs(const std::string& path) const;
  QCoro::Task<void> execDirs(Plan& plan, bool create);
  QCoro::Task<void> deleteLocalDir(const std::string& path, const VersionVector& version);
  void mergeVersions(const Plan& plan);
  QCoro::Task<void> gcConflicts();
  void reportProgress();
  void noteUnportableNames(const std::vector<UnportablePath>& found);
  void noteFailure(const std::string& path, const std::string& error, const std::string& device);
  bool cancelled() const { return options_.cancel && options_.cancel->cancelled(); }
  IndexedSyncResult result() const;

  bool joinPending_;
  std::shared_ptr<FolderIndex> index_;
  std::shared_ptr<FileTrash> trash_;
  Options options_;
  std::optional<SyncPaths> paths_;
  Progress onProgress_;
  int downloaded_ = 0;
  int deleted_ = 0;
  int conflicts_ = 0;
  int failed_ = 0;
  std::string lastError_;
  std::vector<std::string> errors_;
  std::map<std::string, int> failuresByDevice_;
  std::int64_t totalBytes_ = 0;
  std::int64_t doneBytes_ = 0;
};

}  // namespace ql
