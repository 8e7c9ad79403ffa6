#pragma once

#include "app/core/sync/sync_cancel.h"
#include "app/core/webdav/webdav_dav_client.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ql {

class FileHashCache;
class FileTrash;

struct SyncResult {
  // The files both sides held when the walk ended; on failure, refusal or
  // cancellation the manifest that was given.
  std::set<std::string> manifest;
  bool ok = false;
  bool refused = false;    // HTTP 403 on the first listing
  bool cancelled = false;  // stopped early at the caller's request
  int uploaded = 0;
  int downloaded = 0;
  int deleted = 0;
};

// Syncs the shared folder with a peer that sends no folder index by walking
// both trees over WebDAV: files on one side only are copied to the other,
// unless the manifest (the files both sides held after the last walk) says
// the other side deleted them, which deletes them here too (into the trash)
// or on the peer. Between two different copies the later last-write time
// wins. Unlike the index-based sync it writes to the peer. One object serves
// one walk.
class FolderSyncService {
 public:
  struct Options {
    WebDavDavClient::Options client;
    FileHashCache* hashes = nullptr;  // null: FileHashCache::instance()
    std::shared_ptr<SyncCancel> cancel;
    // Relative paths the walk leaves alone on both sides (the root's
    // ".stignore", say); empty: only the built-in skips.
    std::function<bool(const std::string& relPath)> ignored;
  };

  static constexpr int kFallbackTrashDays = 3;
  // A peer folder listing empty while the manifest holds at least this many
  // files under it is left alone for the walk (see sync.md).
  static constexpr std::size_t kEmptyListingGuard = 10;

  FolderSyncService();
  explicit FolderSyncService(Options options);
  ~FolderSyncService();
  FolderSyncService(const FolderSyncService&) = delete;
  FolderSyncService& operator=(const FolderSyncService&) = delete;

  // `baseUrl`: the peer's shared root, ending in "/". Without a trash, one
  // of the root with 3 days' retention. A failure after the first listing
  // (a transfer, a folder creation, a later listing) ends the walk and is
  // thrown: what was done stays, and the caller keeps the old manifest.
  QCoro::Task<SyncResult> syncFolder(std::set<std::string> manifest, QString rootPath, QString password,
                                     QString baseUrl, std::shared_ptr<FileTrash> trash, QString username);

 private:
  struct Walk;
  struct LocalItem;
  struct Level;
  struct LocalListing;

  QCoro::Task<void> sync(Walk& walk, QString dirUrl, bool remoteMissing, std::string localDir, std::string rel,
                         std::optional<std::vector<WebDavEntry>> listed);
  QCoro::Task<void> ensureRemoteDir(Walk& walk, Level& level);
  QCoro::Task<bool> receive(Walk& walk, const QString& url, const std::string& localPath,
                            const std::optional<LocalItem>& expected, std::optional<std::int64_t> listedSize);
  // Lists a local folder (blocking, for a worker thread).
  static LocalListing listLocal(const std::string& dir, const std::string& realRoot);

  Options options_;
  int uploaded_ = 0;
  int downloaded_ = 0;
  int deleted_ = 0;
};

}  // namespace ql
