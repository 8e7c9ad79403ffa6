// The file steps of an index-based pass: reconciling one path, conflicts,
// downloads, local copies, deletions into the trash.
//
// A received file (downloaded or copied) first lands under a dot name beside
// its place and takes the place only when the local file is still what the
// plan saw; a local file that changed meanwhile stays, and the received
// content is kept beside it as a conflict copy.
#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/sync/indexed_sync_plan.h"
#include "app/core/sync/indexed_sync_service.h"
#include "app/core/util/rename_no_replace.h"
#include "app/core/webdav/webdav_dav_client.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <stdio.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ql {

namespace {

constexpr int kMaxConflictCopies = 1000;

int renameReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  return errno;
}

// Copies `from` to `to`, which must not exist; 0 or an errno value. What is
// written goes to a dot name first, so a failed copy leaves nothing at `to`.
int copyNoReplace(const std::string& from, const std::string& to) {
  const std::string temp = SyncPaths::receivingPathFor(to);
  std::error_code ec;
  std::filesystem::copy_file(from, temp, std::filesystem::copy_options::none, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return ec.value() ? ec.value() : EIO;
  }
  const int err = renameNoReplace(temp, to);
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

// A copy of a local file at `to` with its SHA-256; nullopt (and nothing left
// at `to`) when it could not be made.
std::optional<std::string> copyAndHash(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
  if (ec) {
    std::filesystem::remove(to, ec);
    return std::nullopt;
  }
  auto hash = FileHashCache::hashFile(to);
  if (!hash) std::filesystem::remove(to, ec);
  return hash;
}

QFuture<int> copyNoReplaceInWorker(std::string from, std::string to) {
  return QtConcurrent::run([from = std::move(from), to = std::move(to)] { return copyNoReplace(from, to); });
}

QFuture<std::optional<std::string>> copyAndHashInWorker(std::string from, std::string to) {
  return QtConcurrent::run([from = std::move(from), to = std::move(to)] { return copyAndHash(from, to); });
}

// Removes a received file when the step that owns it ends without placing it.
struct ReceivedFile {
  std::string path;
  ~ReceivedFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  std::string release() { return std::exchange(path, std::string()); }
};

}  // namespace

QCoro::Task<void> IndexedSyncService::reconcile(Plan& plan, const std::string& path) {
  const GlobalEntry* winner = plan.global.find(path);
  if (!winner) co_return;
  const auto peerIt = plan.peerByDevice.find(winner->device);
  if (peerIt == plan.peerByDevice.end()) co_return;
  const GlobalPeer& peer = *peerIt->second;
  const GlobalEntry& w = *winner;
  const IndexEntry* mine = plan.localRecord(path);

  if (!mine) {
    if (w.entry.deleted) {
      index_->applyRemoteDelete(path, w.entry.version);  // nothing here to remove
      co_return;
    }
    const auto deletedAt = ancestorDeletedAtMs(path);
    if (deletedAt && *deletedAt >= w.entry.mtimeMs) {
      // A folder above it was deleted here after the peer last wrote the
      // file: the deletion wins and the peers take it over.
      index_->applyRemoteDelete(path, w.entry.version.bump(plan.own, *options_.clock), w.entry.hash, w.entry.isDir);
      co_return;
    }
    if (!co_await copyFromLocalTwin(plan, w, path, nullptr)) co_await download(plan, peer, w, path, nullptr);
    co_return;
  }

  const VvOrder order = mine->version.compareTo(w.entry.version);
  if (order == VvOrder::equal) co_return;
  if (!mine->deleted && !w.entry.deleted && !mine->hash.empty() && mine->hash == w.entry.hash) {
    if (order != VvOrder::newer) index_->mergeVersion(path, w.entry.version);
    co_return;
  }
  if (order == VvOrder::newer) co_return;
  if (order == VvOrder::older) {
    if (w.entry.deleted) {
      if (!keepOnJoin(path, w.entry.version)) co_await deleteLocal(path, w.entry.version, mine);
    } else {
      co_await download(plan, peer, w, path, mine);
    }
    co_return;
  }
  co_await resolveConflict(plan, peer, *mine, path, w);
}

QCoro::Task<void> IndexedSyncService::resolveConflict(Plan& plan, const GlobalPeer& peer, const IndexEntry& mine,
                                                      const std::string& path, const GlobalEntry& w) {
  const bool bothLiveFiles = !mine.deleted && !w.entry.deleted && !mine.isDir && !w.entry.isDir;
  if ((mine.deleted && w.entry.deleted) || laterActionWins(mine, plan.own, w.entry, w.device)) {
    // The local state stays and its vector absorbs the winner's, so the
    // peers take it over. A losing edit of the peer would then be replaced
    // there without a trace: its content is kept here first, as that
    // device's conflict copy.
    if (bothLiveFiles) co_await keepLosingPeerCopy(peer, path, w);
    index_->mergeVersion(path, w.entry.version);
    co_return;
  }
  // The winner's action is the later one.
  if (bothLiveFiles) {
    const std::string local = paths_->localPathOf(path);
    const auto st = statPath(local, false);
    if (st && st->isFile()) {
      // A copy that cannot be written stops here (the failure is noted), so
      // the local edit is never lost.
      if (co_await keepAsConflictCopy(local, path, plan.own, false)) ++conflicts_;
    }
  }
  if (w.entry.deleted) {
    if (!keepOnJoin(path, w.entry.version)) co_await deleteLocal(path, w.entry.version, &mine);
  } else {
    co_await download(plan, peer, w, path, &mine);
  }
  index_->mergeVersion(path, mine.version);
}

QCoro::Task<void> IndexedSyncService::download(Plan& plan, const GlobalPeer& peer, const GlobalEntry& w,
                                               const std::string& path, const IndexEntry* mine) {
  const std::string local = paths_->localPathOf(path);
  if (!paths_->makeParents(local)) throw std::runtime_error("cannot create the folder (or it leads out of the root)");
  if (!peer.client) throw std::runtime_error("no client for " + peer.device);
  ReceivedFile received{SyncPaths::receivingPathFor(local)};
  co_await peer.client->download(SyncPaths::remoteUrlOf(peer.baseUrl, path), QString::fromStdString(received.path),
                                 QString::fromStdString(w.entry.hash), w.entry.size);
  const Placed placed = co_await place(plan, received.release(), path, mine, w);
  if (placed == Placed::installed) ++downloaded_;
  doneBytes_ = addSaturating(doneBytes_, w.entry.size);
  reportProgress();
}

QCoro::Task<bool> IndexedSyncService::copyFromLocalTwin(Plan& plan, const GlobalEntry& w, const std::string& path,
                                                        const IndexEntry* mine) {
  if (w.entry.hash.empty()) co_return false;
  std::vector<std::string> candidates;
  const auto [first, last] = plan.byHash.equal_range(w.entry.hash);
  for (auto it = first; it != last; ++it) candidates.push_back(it->second);
  const std::string local = paths_->localPathOf(path);
  for (const std::string& candidate : candidates) {
    if (candidate == path) continue;
    const IndexEntry* record = index_->find(candidate);
    if (!record || record->deleted || record->isDir || record->hash != w.entry.hash || record->size != w.entry.size) {
      continue;
    }
    const std::string twin = paths_->localPathOf(candidate);
    const auto st = statPath(twin, true);
    if (!st || !st->isFile()) continue;
    const auto now = co_await hashes().hashOf(twin);
    if (!now || *now != w.entry.hash) continue;
    if (!paths_->makeParents(local)) co_return false;
    ReceivedFile received{SyncPaths::receivingPathFor(local)};
    const auto copied = co_await copyAndHashInWorker(twin, received.path);
    // The twin may have changed while it was copied.
    if (!copied || *copied != w.entry.hash) continue;
    co_await place(plan, received.release(), path, mine, w);
    co_return true;
  }
  co_return false;
}

QCoro::Task<IndexedSyncService::Placed> IndexedSyncService::place(Plan& plan, std::string receivedPath,
                                                                  const std::string& path, const IndexEntry* mine,
                                                                  const GlobalEntry& w) {
  ReceivedFile received{std::move(receivedPath)};
  const std::string local = paths_->localPathOf(path);
  if (!co_await changedSincePlan(local, mine)) {
    // Where the plan saw nothing, nothing that appeared since is replaced.
    const int err =
        !mine || mine->deleted ? renameNoReplace(received.path, local) : renameReplace(received.path, local);
    if (err == 0) {
      received.release();
      co_await index_->applyRemoteAsync(path, w.entry, local);
      if (!w.entry.hash.empty()) plan.byHash.emplace(w.entry.hash, path);
      co_return Placed::installed;
    }
    if (err != EEXIST) throw std::system_error(err, std::generic_category(), "cannot put the file in place");
  }
  // Changed here after the plan was made: the local file stays, and the
  // received content is kept beside it as the other device's copy.
  if (co_await keepAsConflictCopy(received.release(), path, w.device, true)) ++conflicts_;
  co_return Placed::keptLocal;
}

QCoro::Task<bool> IndexedSyncService::changedSincePlan(const std::string& localPath, const IndexEntry* mine) {
  std::error_code error;
  auto st = statPath(localPath, false, &error);
  if (!st) {
    // Nothing there: as planned, or deleted meanwhile (then the received
    // file simply takes the place). Anything else unreadable is kept.
    co_return error != std::errc::no_such_file_or_directory;
  }
  // A link the scan followed was recorded as what it points to.
  if (st->type == FileStatus::Type::link) st = statPath(localPath, true);
  if (!st) co_return true;
  if (!mine || mine->deleted || mine->isDir || !st->isFile()) co_return true;
  if (st->size == mine->size && st->mtimeMs == mine->mtimeMs) co_return false;
  // Touched, or a time stamp the scan clamped: the content decides.
  if (mine->hash.empty()) co_return true;
  const auto now = co_await hashes().hashOf(localPath);
  co_return !now || *now != mine->hash;
}

QCoro::Task<bool> IndexedSyncService::keepAsConflictCopy(std::string source, std::string relPath, std::string device,
                                                         bool moveSource) {
  // A moved source is ours (a received file): it never stays behind.
  ReceivedFile owned{moveSource ? source : std::string()};
  std::optional<std::string> sourceHash;
  bool sourceHashed = false;
  for (int copy = 1; copy <= kMaxConflictCopies; ++copy) {
    const std::string rel = conflictNameFor(relPath, device, copy);
    const std::string dest = paths_->localPathOf(rel);
    if (!paths_->writableInside(dest)) throw std::runtime_error("conflict copy outside the root: " + rel);
    const auto st = statPath(dest, false);
    if (st) {
      // The same content kept before (by this pass or an earlier one, here or
      // on another device): nothing new to keep.
      if (st->isFile()) {
        if (!sourceHashed) {
          sourceHash = co_await hashes().hashOf(source);
          sourceHashed = true;
        }
        const auto destHash = co_await hashes().hashOf(dest);
        if (sourceHash && destHash && *sourceHash == *destHash) co_return false;
      }
      continue;
    }
    const int err = moveSource ? renameNoReplace(source, dest) : co_await copyNoReplaceInWorker(source, dest);
    if (err == 0) {
      owned.release();
      co_return true;
    }
    if (err != EEXIST) throw std::system_error(err, std::generic_category(), "cannot keep a conflict copy " + rel);
  }
  throw std::runtime_error("no free name for a conflict copy of " + relPath);
}

QCoro::Task<void> IndexedSyncService::keepLosingPeerCopy(const GlobalPeer& peer, const std::string& path,
                                                         const GlobalEntry& w) {
  const std::string local = paths_->localPathOf(path);
  if (!paths_->makeParents(local)) throw std::runtime_error("cannot create the folder (or it leads out of the root)");
  if (!peer.client) throw std::runtime_error("no client for " + peer.device);
  ReceivedFile received{SyncPaths::receivingPathFor(local)};
  co_await peer.client->download(SyncPaths::remoteUrlOf(peer.baseUrl, path), QString::fromStdString(received.path),
                                 QString::fromStdString(w.entry.hash), w.entry.size);
  doneBytes_ = addSaturating(doneBytes_, w.entry.size);
  reportProgress();
  if (w.entry.hash.empty()) {
    // No hash to tell the contents apart before: the same content needs no copy.
    const auto theirs = co_await hashes().hashOf(received.path);
    const auto ours = co_await hashes().hashOf(local);
    if (theirs && ours && *theirs == *ours) co_return;
  }
  if (co_await keepAsConflictCopy(received.release(), path, w.device, true)) ++conflicts_;
}

QCoro::Task<void> IndexedSyncService::deleteLocal(const std::string& path, const VersionVector& version,
                                                  const IndexEntry* mine) {
  const std::string local = paths_->localPathOf(path);
  if (statPath(local, false)) {
    // Edited here after the plan was made: the edit stays, and the next
    // scan records it against the deletion.
    if (mine && !mine->deleted && co_await changedSincePlan(local, mine)) co_return;
    if (!co_await trash_->moveIn(local)) throw std::runtime_error("cannot move the file into the trash");
    ++deleted_;
  }
  index_->applyRemoteDelete(path, version, {});
}

bool IndexedSyncService::keepOnJoin(const std::string& path, const VersionVector& version) {
  if (!joinPending_) return false;
  const auto st = statPath(paths_->localPathOf(path), true);
  if (!st || !st->isFile()) return false;
  index_->reintroduce(path, version);
  return true;
}

}  // namespace ql
