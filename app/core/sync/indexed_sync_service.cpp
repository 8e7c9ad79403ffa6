// The pass itself: scan, plan, folders, the file workers, the version merge
// and the clean-up at the end. The file steps are in indexed_sync_files.cpp.
#include "app/core/sync/indexed_sync_service.h"

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/sync/indexed_sync_plan.h"
#include "app/core/sync/portable_names.h"
#include "app/core/util/safe_name.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ql {

namespace fs = std::filesystem;

namespace {

int depthOf(const std::string& path) { return static_cast<int>(std::count(path.begin(), path.end(), '/')); }

// Bytes a need adds to the progress total.
std::int64_t needBytes(const IndexEntry* mine, const IndexEntry& w) {
  const bool differ = !mine || mine->hash != w.hash;
  const VvOrder order = mine ? mine->version.compareTo(w.version) : VvOrder::older;
  if (!w.deleted && (!mine || (differ && (order == VvOrder::older || order == VvOrder::concurrent)))) return w.size;
  if (mine && !mine->deleted && differ && order == VvOrder::newer) return mine->size;
  return 0;
}

// The planning of a pass, pure over its inputs, which it owns: it runs on a
// worker thread, since for ten thousand files it held the event loop (the
// window's thread) for about 40 ms.
struct Planned {
  IndexRecords local;
  std::vector<IndexRecords> peerRecords;
  std::vector<UnportablePath> unportable;
  GlobalIndex global;
  std::vector<GlobalNeed> needs;
};

using PeerFiles = std::vector<std::pair<std::string, std::map<std::string, IndexEntry>>>;

std::shared_ptr<Planned> planRecords(const std::string& own, std::vector<IndexEntry> localEntries, PeerFiles peers) {
  auto p = std::make_shared<Planned>();
  for (auto& e : localEntries) {
    std::string path = e.path;
    p->local.emplace(std::move(path), std::move(e));
  }
  // A peer's path becomes a local path only when every segment is a name
  // any of the account's devices can store and none leads out of the root.
  p->peerRecords.reserve(peers.size());
  for (auto& [device, files] : peers) {
    IndexRecords safe;
    for (auto& [path, record] : files) {
      if (!isSafeRelativePath(path)) continue;
      IndexEntry copy = std::move(record);
      copy.path = path;
      safe.emplace(path, std::move(copy));
    }
    p->peerRecords.push_back(std::move(safe));
  }
  std::set<std::string> paths, live;
  const auto note = [&](const IndexRecords& records) {
    for (const auto& [path, record] : records) {
      paths.insert(path);
      if (!record.deleted) live.insert(path);
    }
  };
  note(p->local);
  for (const IndexRecords& records : p->peerRecords) note(records);
  p->unportable = unportablePaths(paths, live);
  for (const UnportablePath& u : p->unportable) {
    p->local.erase(u.path);
    for (IndexRecords& records : p->peerRecords) records.erase(u.path);
  }
  std::vector<GlobalIndex::Source> sources;
  for (std::size_t i = 0; i < peers.size(); ++i) sources.emplace_back(peers[i].first, &p->peerRecords[i]);
  p->global = GlobalIndex::compute(own, p->local, sources);
  p->needs = p->global.needFor(p->local, own);
  return p;
}

// Built outside the coroutine: g++ 12 can copy an owning closure bitwise
// around a coroutine.
QFuture<std::shared_ptr<Planned>> planInWorker(std::string own, std::vector<IndexEntry> local, PeerFiles peers) {
  return QtConcurrent::run([own = std::move(own), local = std::move(local), peers = std::move(peers)]() mutable {
    return planRecords(own, std::move(local), std::move(peers));
  });
}

struct ConflictCandidate {
  std::string relPath;
  std::string absolutePath;
};

// Files with the conflict marker whose copy was made more than the lifetime
// before `nowMs`, the trash left out. A copy is aged by when it was made
// here: the later of its status change and last write, so a copy that kept
// an old edit's time stamp is not taken for an old copy.
std::vector<ConflictCandidate> oldConflictCopies(const std::string& root, std::int64_t nowMs, std::int64_t lifetimeMs) {
  std::vector<ConflictCandidate> out;
  const std::string prefix = (root == "/" ? std::string() : root) + "/";
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rel = path.substr(prefix.size());
    std::error_code sec;
    if (it.depth() == 0 && it->is_directory(sec) && rel == FileTrash::kFolderName) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
    const std::string name = it->path().filename().string();
    if (name.find(IndexedSyncService::kConflictMarker) == std::string::npos) continue;
    const auto st = statPath(path, false);
    if (!st) continue;
    const std::int64_t made = std::max(st->ctimeMs, st->mtimeMs);
    if (nowMs - made > lifetimeMs) out.push_back({rel, path});
  }
  return out;
}

}  // namespace

IndexedSyncService::IndexedSyncService(bool joinPending, std::shared_ptr<FolderIndex> index,
                                       std::shared_ptr<FileTrash> trash)
    : IndexedSyncService(joinPending, std::move(index), std::move(trash), Options{}) {}

IndexedSyncService::IndexedSyncService(bool joinPending, std::shared_ptr<FolderIndex> index,
                                       std::shared_ptr<FileTrash> trash, Options options)
    : joinPending_(joinPending), index_(std::move(index)), trash_(std::move(trash)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = &SystemClock::instance();
}

IndexedSyncService::~IndexedSyncService() = default;

FileHashCache& IndexedSyncService::hashes() const {
  return options_.hashes ? *options_.hashes : FileHashCache::instance();
}

std::string IndexedSyncService::conflictNameFor(const std::string& relPath, const std::string& device, int copy) {
  const auto slash = relPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : relPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
  std::string suffix = std::string(kConflictMarker) + device;
  if (copy > 1) suffix += "-" + std::to_string(copy);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot >= 1) return dir + name.substr(0, dot) + suffix + name.substr(dot);
  return dir + name + suffix;
}

IndexedSyncResult IndexedSyncService::result() const {
  IndexedSyncResult r;
  r.downloaded = downloaded_;
  r.deleted = deleted_;
  r.conflicts = conflicts_;
  r.failed = failed_;
  r.failuresByDevice = failuresByDevice_;
  r.errors = errors_;
  r.cancelled = cancelled();
  return r;
}

void IndexedSyncService::reportProgress() {
  if (onProgress_) onProgress_(doneBytes_, totalBytes_);
}

void IndexedSyncService::noteFailure(const std::string& path, const std::string& error, const std::string& device) {
  ++failed_;
  if (!device.empty()) ++failuresByDevice_[device];
  lastError_ = path + ": " + error;
  if (errors_.size() < kMaxErrors) errors_.push_back(lastError_);
}

// Paths the account's Windows devices cannot store or keep apart stay as
// they are on every device and out of the plan: nothing is fetched, deleted
// or renamed for them. Each gets a status line; none counts as a failure.
void IndexedSyncService::noteUnportableNames(const std::vector<UnportablePath>& found) {
  for (const UnportablePath& u : found) {
    if (errors_.size() < kMaxErrors) errors_.push_back(u.path + ": " + u.reason);
  }
  // Names whose bytes are no UTF-8 never reached the index; they stay here
  // all the same, and the user learns why they do not travel.
  if (index_) {
    for (const std::string& name : index_->undecodableNames()) {
      if (errors_.size() < kMaxErrors) errors_.push_back(name + ": " + unportableReason(name));
    }
  }
}

QCoro::Task<IndexedSyncResult> IndexedSyncService::syncGlobal(QString rootPath, Progress onProgress,
                                                              std::vector<GlobalPeer> peers) {
  downloaded_ = deleted_ = conflicts_ = failed_ = 0;
  lastError_.clear();
  errors_.clear();
  failuresByDevice_.clear();
  totalBytes_ = doneBytes_ = 0;
  onProgress_ = std::move(onProgress);
  paths_.emplace(rootPath.toStdString());
  if (!trash_) trash_ = std::make_shared<FileTrash>(paths_->root(), static_cast<int>(kFallbackTrashDays));
  // Held for the whole pass: the owner may let go of them meanwhile.
  const std::shared_ptr<FolderIndex> index = index_;
  const std::shared_ptr<FileTrash> trash = trash_;

  co_await index->scan();
  // A root that is gone (an unplugged drive) gets nothing written.
  const auto rootStatus = statPath(paths_->root(), true);
  if (!rootStatus || !rootStatus->isFolder())
    throw std::runtime_error("the shared folder is missing: " + paths_->root());
  if (peers.empty() || cancelled()) co_return result();

  Plan plan;
  plan.own = index->deviceKey();
  PeerFiles peerFiles;
  peerFiles.reserve(peers.size());
  for (GlobalPeer& peer : peers) {
    peerFiles.emplace_back(peer.device, std::move(peer.index.files));
    plan.peerByDevice.emplace(peer.device, &peer);
  }
  QFuture<std::shared_ptr<Planned>> planning = planInWorker(plan.own, index->entries(), std::move(peerFiles));
  const std::shared_ptr<Planned> planned = co_await planning;
  plan.local = std::move(planned->local);
  plan.peerRecords = std::move(planned->peerRecords);
  plan.global = std::move(planned->global);
  noteUnportableNames(planned->unportable);

  std::vector<std::string> liveFiles;
  std::vector<std::string> deletedFiles;
  for (const GlobalNeed& need : planned->needs) {
    if (index->isIgnoredPath(need.path)) continue;
    const IndexEntry* mine = plan.localRecord(need.path);
    const IndexEntry& w = need.winner.entry;
    if (!(mine && mine->isDir) && !w.isDir) {
      // Files the winners keep go first, so a moved file's old copy is
      // still there to be copied from when its deletion comes.
      (w.deleted ? deletedFiles : liveFiles).push_back(need.path);
      totalBytes_ = addSaturating(totalBytes_, needBytes(mine, w));
      continue;
    }
    const DirPlan dir = GlobalIndex::planDir(mine, w, need.winner.device, plan.own);
    if (dir.op == DirOp::takeFile) {
      liveFiles.push_back(need.path);
      totalBytes_ = addSaturating(totalBytes_, needBytes(mine, w));
      continue;
    }
    if (dir.record == DirPlan::Record::tombstone) index->applyRemoteDelete(need.path, w.version, {}, true);
    if (dir.record == DirPlan::Record::merge) index->mergeVersion(need.path, w.version);
    if (dir.op != DirOp::none) plan.dirs.emplace(need.path, dir.op);
  }

  co_await execDirs(plan, true);
  reportProgress();

  for (const IndexEntry& e : index->live()) {
    if (!e.isDir && !e.hash.empty()) plan.byHash.emplace(e.hash, e.path);
  }
  for (std::vector<std::string>* list : {&liveFiles, &deletedFiles}) {
    plan.files = list;
    plan.cursor = 0;
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < kWorkers; ++i) workers.push_back(runWorker(plan));
    for (auto& worker : workers) co_await worker;
  }

  mergeVersions(plan);
  if (!cancelled()) co_await execDirs(plan, false);
  doneBytes_ = totalBytes_;
  reportProgress();

  if (!cancelled()) {
    index->gcTombstones();
    co_await trash->gc();
    co_await gcConflicts();
  }
  co_await index->flush();
  co_return result();
}

QCoro::Task<void> IndexedSyncService::runWorker(Plan& plan) {
  while (!cancelled() && plan.cursor < plan.files->size()) {
    const std::string path = (*plan.files)[plan.cursor++];
    const GlobalEntry* w = plan.global.find(path);
    if (!w) continue;
    const std::string device = w->device;
    std::string failure;
    try {
      co_await reconcile(plan, path);
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "error";
    }
    if (!failure.empty()) noteFailure(path, failure, device);
  }
}

void IndexedSyncService::mergeVersions(const Plan& plan) {
  bool changed = false;
  for (const IndexEntry& e : index_->entries()) {
    VersionVector v = e.version;
    for (const IndexRecords& records : plan.peerRecords) {
      const auto it = records.find(e.path);
      if (it == records.end()) continue;
      const IndexEntry& p = it->second;
      const bool sameState = (e.deleted && p.deleted) || (!e.deleted && !p.deleted && e.isDir && p.isDir) ||
                             (!e.deleted && !e.isDir && !p.deleted && !p.hash.empty() && p.hash == e.hash);
      if (sameState) v = v.merge(p.version);
    }
    if (v.compareTo(e.version) != VvOrder::equal) {
      index_->put(e.copyWith({.version = e.version.merge(v)}));
      changed = true;
    }
  }
  if (changed) index_->touch();
}

std::optional<std::int64_t> IndexedSyncService::ancestorDeletedAtMs(const std::string& path) const {
  std::optional<std::int64_t> latest;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const IndexEntry* e = index_->find(path.substr(0, slash));
    if (e && e->deleted && e->isDir) latest = std::max(latest.value_or(e->deletedAtMs), e->deletedAtMs);
  }
  return latest;
}

QCoro::Task<void> IndexedSyncService::execDirs(Plan& plan, bool create) {
  std::vector<std::string> paths;
  for (const auto& [path, op] : plan.dirs) {
    if (op == (create ? DirOp::mkdirLocal : DirOp::rmLocal)) paths.push_back(path);
  }
  std::stable_sort(paths.begin(), paths.end(), [create](const std::string& a, const std::string& b) {
    return create ? depthOf(a) < depthOf(b) : depthOf(a) > depthOf(b);
  });
  for (const std::string& path : paths) {
    if (cancelled()) co_return;
    const GlobalEntry* w = plan.global.find(path);
    if (!w) continue;
    if (!create) {
      try {
        co_await deleteLocalDir(path, w->entry.version);
      } catch (const std::exception&) {
        // The folder stays; a later pass tries again.
      }
      continue;
    }
    if (!paths_->makeFolder(paths_->localPathOf(path))) continue;
    IndexEntry folder;
    folder.path = path;
    folder.isDir = true;
    folder.version = w->entry.version;
    if (const IndexEntry* old = index_->find(path)) folder.version = folder.version.merge(old->version);
    index_->put(std::move(folder));
    index_->touch();
  }
}

QCoro::Task<void> IndexedSyncService::deleteLocalDir(const std::string& path, const VersionVector& version) {
  const std::string local = paths_->localPathOf(path);
  std::error_code error;
  const auto st = statPath(local, false, &error);
  if (!st) {
    if (error == std::errc::no_such_file_or_directory) index_->applyRemoteDelete(path, version, {}, true);
    co_return;
  }
  if (!st->isFolder()) co_return;  // a link or a file took its place: left alone
  bool empty = true;
  std::error_code ec;
  for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
    empty = false;
    // Anything the index would carry keeps the folder.
    if (!index_->isIgnoredPath(path + "/" + it->path().filename().string())) co_return;
  }
  if (ec) co_return;
  if (empty) {
    if (::rmdir(local.c_str()) != 0) co_return;
  } else {
    // Only ignored items are left: they exist only here and were never seen
    // by the device that deleted the folder, so they are never destroyed.
    // With a trash that keeps things the folder goes there whole; otherwise
    // it stays.
    if (trash_->retentionDays() < 1) co_return;
    if (!co_await trash_->moveIn(local)) co_return;
  }
  ++deleted_;
  index_->applyRemoteDelete(path, version, {}, true);
}

QCoro::Task<void> IndexedSyncService::gcConflicts() {
  const std::string root = paths_->root();
  const auto rootStatus = statPath(root, true);
  if (!rootStatus || !rootStatus->isFolder()) co_return;
  const std::int64_t now = options_.clock->nowMs();
  QFuture<std::vector<ConflictCandidate>> listing =
      QtConcurrent::run([root, now] { return oldConflictCopies(root, now, kConflictLifetimeMs); });
  std::vector<ConflictCandidate> old = co_await listing;
  // What the ignore rules keep out of the index is the user's own business.
  std::erase_if(old, [this](const ConflictCandidate& c) { return index_->isIgnoredPath(c.relPath); });
  // An old copy is the only record of an edit that lost, and a file of
  // another tool may carry the marker too: they go into the trash, never
  // away for good.
  for (const auto& c : old) {
    // Looked at again: it may have been replaced since it was listed.
    const auto st = statPath(c.absolutePath, false);
    if (!st || !st->isFile() || now - std::max(st->ctimeMs, st->mtimeMs) <= kConflictLifetimeMs) continue;
    co_await trash_->moveIn(c.absolutePath);
  }
}

}  // namespace ql
