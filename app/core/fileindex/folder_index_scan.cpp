// The folder scan and the operations that change single records on behalf of
// the sync, the server and the manual delete.
#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/folder_walk.h"
#include "app/core/state/error_notes.h"
#include "app/core/util/text_decoding.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <unordered_set>

namespace ql {

namespace {

// Enough to name every such file of an ordinary folder, and bounded for a
// folder full of them.
constexpr std::size_t kMaxUndecodableNames = 100;

// Lets the event loop run: a scan that goes through many records must not
// freeze the window.
QCoro::Task<void> yieldToLoop() {
  // A zero timeout fires on the next pass of the event loop, so the coroutine resumes after the
  // events already waiting have had their turn.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
}

// Says when the scan has held the event loop for a slice of 20 ms.
class Slicer {
 public:
  // The steady clock is used because a change of the system time must not shorten or stretch a
  // slice.
  bool due() const { return std::chrono::steady_clock::now() - start_ >= std::chrono::milliseconds(20); }
  void restart() { start_ = std::chrono::steady_clock::now(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

void FolderIndex::put(IndexEntry entry) {
  // The path is noted before the move below empties the entry. scanNow() writes to entries_
  // directly, so its own records do not land in this set.
  if (scanning_) changedDuringScan_.insert(entry.path);
  entries_.put(std::move(entry));
}

bool FolderIndex::erase(const std::string& relPath) {
  if (scanning_) changedDuringScan_.insert(relPath);
  return entries_.erase(relPath);
}

// With the root "/data/root", "/data/root/a/b" leaves the rest "/a/b" and gives "a/b".
// "/data/root/" leaves just a slash and gives nullopt, like the root itself.
std::optional<std::string> FolderIndex::relOf(const std::string& absolutePath) const {
  const std::string& root = rootNoSlash_;
  if (absolutePath.compare(0, root.size(), root) != 0) return std::nullopt;
  std::string rest = absolutePath.substr(root.size());
  // "/data/rootX/a" is not under "/data/root".
  if (!rest.empty() && rest.front() != '/' && root != "/") return std::nullopt;
  const auto first = rest.find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  return rest.substr(first);
}

// A future time is replaced by a value that stays stable between scans. Recorded 900, on disk
// 5000, now 1000, same size: the answer is 900, so the scan sees an unchanged file. Answering
// "now" there would give a new time, and a new hash run, on every scan.
std::int64_t FolderIndex::saneMtime(std::int64_t mtimeMs, std::int64_t size, const IndexEntry* previous) const {
  const std::int64_t now = options_.clock->nowMs();
  if (mtimeMs <= now) return mtimeMs;
  if (previous && !previous->deleted && previous->size == size) return std::min(previous->mtimeMs, now);
  return now;
}

void FolderIndex::refreshIgnore() {
  const auto mtime = ignore_.stignoreMtimeMs ? ignore_.stignoreMtimeMs(root_) : std::nullopt;
  // ignoreLoaded_ makes the first call go through even when the file is absent, where both times
  // are nullopt and would compare equal.
  if (ignoreLoaded_ && mtime == stignoreMtime_) return;
  stignoreMtime_ = mtime;
  ignoreLoaded_ = true;
  stignore_ = mtime && ignore_.loadStIgnore ? ignore_.loadStIgnore(root_) : IgnoreRules::Matcher{};
}

// Both matchers may be empty, and calling an empty std::function throws, hence the test before
// each call. An empty matcher ignores nothing.
bool FolderIndex::ignoredNow(const std::string& relPath) const {
  if (ignore_.builtIn && ignore_.builtIn(relPath)) return true;
  return stignore_ && stignore_(relPath);
}

bool FolderIndex::isIgnoredPath(const std::string& relPath) const { return ignoredNow(relPath); }

QCoro::Task<bool> FolderIndex::scan() {
  // One scan at a time: a slow scan must not turn into tombstones what a
  // newer one just recorded.
  auto scan = [this] { return scanNow(); };
  // The lambda is a local of this coroutine, so it lives in the frame until the queued scan has
  // finished.
  co_return co_await scans_.run(scan);
}

// Walks the tree, hashes the files that look different, updates the records, drops ignored paths
// and last turns vanished paths into tombstones. The index can be destroyed or changed by others
// at every co_await, so members are used again only after a look at the life token, and pointers
// into entries_ are not kept across a suspension.
QCoro::Task<bool> FolderIndex::scanNow() {
  LifeToken life = life_.token();
  co_await ensureLoaded();
  if (life.gone()) co_return false;
  refreshIgnore();
  const auto rootStatus = statPath(root_, true);
  if (!rootStatus || !rootStatus->isFolder()) co_return false;  // unplugged or moved: record nothing

  walkFailed_ = false;
  walkError_ = {};
  scanning_ = true;
  changedDuringScan_.clear();
  // Ends the scan state on every way out from here, early returns and exceptions included. Without
  // it put() and erase() would go on collecting paths after the scan. It must not touch the index
  // once that is gone.
  struct EndScan {
    FolderIndex* self;
    LifeToken life;
    ~EndScan() {
      if (life.gone()) return;
      self->scanning_ = false;
      self->changedDuringScan_.clear();
    }
  } endScan{this, life};

  // QtConcurrent::run copies the function and the root, so the worker thread does not reach into
  // this object.
  QFuture<WalkResult> walking = QtConcurrent::run(options_.walk, root_);
  WalkResult walk = co_await walking;
  if (life.gone()) co_return false;
  walkFailed_ = walk.failed;
  walkError_ = walk.firstError;

  undecodableNames_.clear();
  bool changed = false;
  std::unordered_set<std::string> seen;
  seen.reserve(walk.items.size());
  const std::string& device = deviceKey_;
  const Clock& clock = *options_.clock;
  Slicer slice;

  // First the files whose content must be read (new, changed or deleted
  // before): they are hashed together, in parallel, off the event loop.
  constexpr std::size_t kNoHash = static_cast<std::size_t>(-1);
  // Maps a walk item to its place in toHash. For a folder, an unchanged file and a new file the
  // slots are kNoHash, kNoHash and 0.
  std::vector<std::size_t> hashSlot(walk.items.size(), kNoHash);
  std::vector<std::string> toHash;
  for (std::size_t i = 0; i < walk.items.size(); ++i) {
    if (slice.due()) {
      co_await yieldToLoop();
      if (life.gone()) co_return false;
      slice.restart();
    }
    const WalkItem& item = walk.items[i];
    if (item.isDir || !item.status) continue;
    auto rel = relOf(item.path);
    if (!rel || !isValidUtf8(*rel) || ignoredNow(*rel)) continue;
    const IndexEntry* old = entries_.find(*rel);
    const std::int64_t mtime = saneMtime(item.status->mtimeMs, item.status->size, old);
    // Same size and same time count as unchanged, and the content is not read. A tombstone or a
    // folder record at this path fails the test, so the file is hashed.
    if (old && !old->deleted && !old->isDir && old->size == item.status->size && old->mtimeMs == mtime) continue;
    hashSlot[i] = toHash.size();
    toHash.push_back(item.path);
  }
  std::vector<std::optional<std::string>> hashes(toHash.size());
  // Kept apart from the hashes because a missing hash has two meanings: answered without a value
  // is recorded with an empty hash, while not answered leaves the record alone.
  std::vector<bool> answered(toHash.size(), false);
  if (!toHash.empty()) {
    auto results = options_.hashes->hashMany(toHash);
    for (auto it = co_await results.begin(); it != results.end(); co_await ++it) {
      FileHashCache::Hashed& hashed = *it;
      // Each result names its index, so the order of arrival does not matter.
      hashes[hashed.index] = std::move(hashed.hash);
      answered[hashed.index] = true;
    }
    // The loop above writes to locals, so the check for the index can wait until it ends.
    if (life.gone()) co_return false;
    slice.restart();
  }

  // Then the records, in walk order.
  for (std::size_t i = 0; i < walk.items.size(); ++i) {
    if (slice.due()) {
      co_await yieldToLoop();
      if (life.gone()) co_return false;
      slice.restart();
    }
    const WalkItem& item = walk.items[i];
    auto rel = relOf(item.path);
    // A name that is not UTF-8 cannot travel in the index's JSON.
    if (rel && !isValidUtf8(*rel) && !ignoredNow(*rel) && undecodableNames_.size() < kMaxUndecodableNames) {
      undecodableNames_.push_back(QString::fromUtf8(QByteArray::fromStdString(*rel)).toStdString());
    }
    if (!rel || !isValidUtf8(*rel) || ignoredNow(*rel)) continue;
    if (item.isDir) {
      seen.insert(*rel);
      const IndexEntry* old = entries_.find(*rel);
      // A live folder record has nothing to update. A file record or tombstone at this path is
      // replaced by a folder below, with its vector bumped; a folder without a record starts with
      // a default vector.
      if (old && !old->deleted && old->isDir) continue;
      IndexEntry folder;
      folder.path = *rel;
      folder.isDir = true;
      if (old) folder.version = old->version.bump(device, clock);
      entries_.put(std::move(folder));
      changed = true;
      continue;
    }
    // Marked as seen before the status is looked at, so an unreadable file does not become a
    // tombstone.
    seen.insert(*rel);
    if (!item.status) continue;  // unreadable now: keeps its record
    // Unchanged when the reads were planned, or no answer (the cache went
    // away): the record stays as it is.
    if (hashSlot[i] == kNoHash || !answered[hashSlot[i]]) continue;
    const std::int64_t size = item.status->size;
    // Looked up again, since other operations may have replaced or erased the record while the
    // hashes were computed.
    const IndexEntry* old = entries_.find(*rel);
    const std::int64_t mtime = saneMtime(item.status->mtimeMs, size, old);
    const std::string hash = hashes[hashSlot[i]].value_or(std::string());
    // The record may have changed while the hashes were computed.
    if (old && !old->deleted && !old->isDir && !hash.empty() && hash == old->hash) {
      entries_.put(old->copyWith({.size = size, .mtimeMs = mtime}));
    } else {
      IndexEntry file;
      file.path = *rel;
      file.size = size;
      file.mtimeMs = mtime;
      file.hash = hash;
      // Continues the old vector, a tombstone's too, so the new state follows what was recorded
      // before.
      file.version = (old ? old->version : VersionVector()).bump(device, clock);
      entries_.put(std::move(file));
    }
    changed = true;
  }

  // Paths the rules ignore now leave the index without a tombstone.
  std::vector<std::string> nowIgnored;
  // Collected first and erased afterwards, so the map does not change while forEach goes through
  // it. This has to come before the search for vanished paths: ignored paths are not in seen and
  // would otherwise become tombstones.
  entries_.forEach([&](const IndexEntry& e) {
    if (ignoredNow(e.path)) nowIgnored.push_back(e.path);
  });
  for (const auto& p : nowIgnored) entries_.erase(p);
  if (!nowIgnored.empty()) changed = true;

  if (walk.failed) {
    // What could not be listed is unknown: no deletions from this pass.
    if (walk.firstError && !options_.notes->noteIfFdExhaustion(walk.firstError, walk.firstErrorText, kScanPlace)) {
      options_.notes->note("Обход папки оборвался ошибкой чтения каталога, удаления в этом проходе не рассылаем: " +
                               root_ + " (" + walk.firstErrorText + ")",
                           kScanPlace);
    }
  } else {
    std::vector<IndexEntry> vanished;
    std::size_t liveCount = 0;
    entries_.forEach([&](const IndexEntry& e) {
      if (e.deleted) return;
      ++liveCount;
      if (!seen.count(e.path) && !changedDuringScan_.count(e.path)) vanished.push_back(e);
    });
    // With 300 live records, 200 vanished and 3 paths seen, all three conditions hold (200 > 100,
    // 200 > 150, 3 < 10) and no tombstone is made. With 12 paths seen the same 200 count as real
    // deletions.
    if (vanished.size() > 100 && static_cast<double>(vanished.size()) > static_cast<double>(liveCount) / 2.0 &&
        seen.size() < 10) {
      contentsVanished_ = true;
    } else {
      contentsVanished_ = false;
      const std::int64_t now = clock.nowMs();
      for (const auto& e : vanished) {
        // The loop goes over copies, so replacing records in the map does not disturb it. All
        // tombstones of one pass share the same deletion time.
        entries_.put(e.copyWith({.version = e.version.bump(device, clock), .deleted = true, .deletedAtMs = now}));
      }
      if (!vanished.empty()) changed = true;
    }
  }

  // One call for the whole pass: the index version grows by one however many records changed.
  if (changed) touch();
  co_return changed;
}

void FolderIndex::seedTombstone(const std::string& relPath, bool isDir) {
  // An existing record wins, be it live or a tombstone, because its vector already holds history
  // that a fresh one would lose.
  if (entries_.find(relPath)) return;
  IndexEntry e;
  e.path = relPath;
  e.version = VersionVector().bump(deviceKey_, *options_.clock);
  e.deleted = true;
  e.deletedAtMs = options_.clock->nowMs();
  e.isDir = isDir;
  put(std::move(e));
  touch();
}

void FolderIndex::applyRemoteDelete(const std::string& relPath, const VersionVector& version, const std::string& hash,
                                    bool isDir) {
  IndexEntry e;
  e.path = relPath;
  e.hash = hash;
  // Taken over without a bump, since this device made no change of its own. The deletion time
  // below is local, so the tombstone's lifetime counts from its arrival here.
  e.version = version;
  e.deleted = true;
  e.deletedAtMs = options_.clock->nowMs();
  e.isDir = isDir;
  put(std::move(e));
  touch();
}

QCoro::Task<void> FolderIndex::applyRemoteAsync(std::string relPath, IndexEntry peer, std::string file) {
  // Set before the status is read, so that the record holds the time the disk reports afterwards
  // and the next scan finds the file unchanged.
  if (peer.mtimeMs > 0) setMtimeMs(file, peer.mtimeMs);  // a failure is ignored
  std::error_code error;
  const auto status = statPath(file, true, &error);
  if (!status) throw std::system_error(error, "cannot read the status of " + file);
  applyRemoteStat(relPath, peer, *status);
  co_return;
}

void FolderIndex::applyRemoteStat(const std::string& relPath, const IndexEntry& peer, const FileStatus& status) {
  IndexEntry e;
  e.path = relPath;
  e.size = status.size;
  // A future time becomes "now". With 9000 on disk and 5000 now, 5000 is recorded; a scan at 6000
  // then gets min(5000, 6000) = 5000 and sees no change.
  e.mtimeMs = saneMtime(status.mtimeMs, status.size, nullptr);
  e.hash = peer.hash;
  e.version = peer.version;
  put(std::move(e));
  touch();
}

void FolderIndex::reintroduce(const std::string& relPath, const VersionVector& version) {
  const IndexEntry* e = entries_.find(relPath);
  if (!e || e->deleted) return;
  // The merge takes in the deletion's vector and the bump then adds a change of this device, so
  // the live file counts as newer than the deletion.
  put(e->copyWith({.version = e->version.merge(version).bump(deviceKey_, *options_.clock)}));
  touch();
}

void FolderIndex::mergeVersion(const std::string& relPath, const VersionVector& version) {
  const IndexEntry* e = entries_.find(relPath);
  if (!e) return;
  // No bump here: the two histories are joined without claiming a new change.
  put(e->copyWith({.version = e->version.merge(version)}));
  touch();
}

void FolderIndex::gcTombstones() {
  const std::int64_t now = options_.clock->nowMs();
  std::vector<std::string> old;
  entries_.forEach([&](const IndexEntry& e) {
    // A tombstone of exactly 30 days still stays, as the comparison is strict.
    if (e.deleted && now - e.deletedAtMs > kTombstoneLifetimeMs) old.push_back(e.path);
  });
  for (const auto& p : old) erase(p);
  if (!old.empty()) touch();
}

}  // namespace ql
