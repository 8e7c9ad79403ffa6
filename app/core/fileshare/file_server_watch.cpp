// Watching the running server's root folder: the watcher (inotify here), the
// adaptive poll beside it, and the debounced reaction to a change: rescan
// the index, tell the relay, start a forced pass.
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/file_server_remote_state.h"
#include "app/core/state/error_notes.h"
#include "platform/folder_watcher.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sys/stat.h>

namespace ql {

namespace {

// 64-bit FNV-1a, fed piece by piece.
struct Fnv1a {
  std::uint64_t h = 14695981039346656037ull;
  void add(std::string_view text) {
    for (unsigned char c : text) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
};

// Folds the sorted entries below root into one decimal string, which pollFolder compares with the
// previous one. A directory or symlink counts by name alone, a file also by size and modification
// time.
std::string signatureOf(const std::string& root) {
  namespace fs = std::filesystem;
  struct Item {
    std::string rel;
    bool file = false;
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
  };
  std::vector<Item> items;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    const std::string path = it->path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) break;
    Item item;
    item.rel = path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
    if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      item.file = true;
      item.size = st.st_size;
      item.mtimeMs = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    }
    items.push_back(std::move(item));
    it.increment(ec);
  }
  // Directory iteration promises no order; unsorted, an unchanged tree could hash differently on
  // two walks and look changed.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rel < b.rel; });
  Fnv1a f;
  for (const Item& i : items) {
    f.add(i.rel);
    if (i.file) {
      // A file "a" of 5 bytes modified at 1000 ms feeds "a|5|1000;" and a directory "a" feeds
      // "a/;", so one replacing the other changes the hash.
      f.add("|" + std::to_string(i.size) + "|" + std::to_string(i.mtimeMs) + ";");
    } else {
      f.add("/;");
    }
  }
  return std::to_string(f.h);
}

bool isWithin(const std::string& path, const std::string& folder) {
  // The character after the prefix has to be a slash: for the folder "/r/t" the path "/r/t/x" is
  // within, "/r/t2" is not.
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

qint64 FileServerController::nextFolderPollDelayMs(qint64 tookMs) {
  // Waits eight times as long as the last poll took, within the two bounds: 5,000 ms of work asks
  // for a 40,000 ms pause. A large or slow folder is therefore walked less often.
  return std::clamp<qint64>(tookMs * 8, kFirstFolderPollMs, kMaxFolderPollMs);
}

QCoro::Task<std::string> FileServerController::folderSignature(QString root) {
  const std::string path = QDir::cleanPath(root).toStdString();
  // The walk runs on a pool thread and captures only its own copy of the path. Nothing in this
  // coroutine touches a member after the wait, so the callers are the ones that check whether the
  // controller still lives.
  QFuture<std::string> walk = QtConcurrent::run([path] { return signatureOf(path); });
  const std::string signature = co_await walk;
  co_return signature;
}

bool FileServerController::folderWatcherActive() const { return folderWatch_ && folderWatch_->watcher; }

bool FileServerController::folderPollScheduled() const {
  return folderWatch_ && folderWatch_->poll && folderWatch_->poll->isActive();
}

void FileServerController::startFolderWatch() {
  stopFolderWatch();
  const std::string configured = state().config.rootPath;
  if (configured.empty()) return;
  const QString root = QDir::cleanPath(QFileInfo(QString::fromStdString(configured)).absoluteFilePath());
  if (!QFileInfo(root).isDir()) return;
  // stopFolderWatch has created folderWatch_ if there was none, so this dereference holds even on
  // the first start.
  FolderWatch& w = *folderWatch_;
  w.trashPath = (root + "/" + QString::fromUtf8(FileTrash::kFolderName)).toStdString();
  try {
    std::unique_ptr<FolderWatcher> watcher = options_.folderWatcher ? options_.folderWatcher() : MakeFolderWatcher();
    const std::string error = watcher ? watcher->Start(root.toStdString()) : std::string("no watcher");
    if (error.empty()) {
      // The watcher is kept only once Start reported no error; otherwise the local pointer drops
      // it and folderWatcherActive stays false.
      w.watcher = std::move(watcher);
      w.notifier = std::make_unique<QSocketNotifier>(w.watcher->Fd(), QSocketNotifier::Read);
      QObject::connect(w.notifier.get(), &QSocketNotifier::activated, [this] { onWatcherReadable(); });
    } else {
      notes().note("folder watch: " + error + "; polling only", "FileServerController.startFolderWatch");
    }
  } catch (const std::exception& e) {
    // Polling alone covers the folder.
    w.watcher.reset();
    w.notifier.reset();
    notes().note(std::string("folder watch: ") + e.what() + "; polling only", "FileServerController.startFolderWatch");
  }
  // The poll starts whether or not the watcher did. It carries the current generation, by which it
  // later notices that the watch was stopped or restarted.
  detach(startFolderPoll(root.toStdString(), w.generation), "FileServerController.startFolderPoll");
}

void FileServerController::stopFolderWatch() {
  if (!folderWatch_) folderWatch_ = std::make_unique<FolderWatch>();
  FolderWatch& w = *folderWatch_;
  // Raising both counters disowns coroutines that are still suspended: startFolderPoll and
  // runFolderPoll compare their copies after waiting and then schedule nothing more.
  ++w.generation;
  ++w.pollSeq;
  // The notifier listens on the watcher's descriptor, so it goes before the watcher.
  w.notifier.reset();
  w.watcher.reset();
  if (w.debounce) w.debounce->stop();
  w.debounce.reset();
  if (w.poll) w.poll->stop();
  w.poll.reset();
}

void FileServerController::onWatcherReadable() {
  FolderWatch& w = *folderWatch_;
  if (!w.watcher) return;
  bool changed = false;
  // A change marked lost counts whatever its path, since it cannot be tied to the trash. The whole
  // batch leads to at most one onFolderChanged.
  for (const FolderChange& c : w.watcher->ReadChanges()) {
    // The trash is the server's own: what goes on in it is no change to
    // sync (a move into it shows as a removal at the old place).
    if (c.lost || !isWithin(c.path, w.trashPath)) changed = true;
  }
  if (changed) onFolderChanged();
}

void FileServerController::dropPendingFolderChanges() {
  if (folderWatch_ && folderWatch_->watcher) (void)folderWatch_->watcher->ReadChanges();
}

QCoro::Task<void> FileServerController::startFolderPoll(std::string root, std::uint64_t generation) {
  std::weak_ptr<int> alive = life_;
  std::string baseline;
  // Only the walk without an index compares signatures; with an index pollFolder goes by what scan
  // returns, so the baseline stays empty.
  if (!index_) baseline = co_await folderSignature(QString::fromStdString(root));
  // Life is tested first, because folderWatch_ is a member and must not be read once the
  // controller is gone.
  if (alive.expired() || generation != folderWatch_->generation) co_return;
  folderWatch_->lastSignature = baseline;
  scheduleFolderPoll(kFirstFolderPollMs, std::move(root), generation);
}

void FileServerController::scheduleFolderPoll(qint64 delayMs, std::string root, std::uint64_t generation) {
  FolderWatch& w = *folderWatch_;
  if (w.poll) w.poll->stop();
  if (!w.poll) w.poll = timers().makeTimer();
  // Each scheduling gets its own number. A poll still running when another is scheduled finds its
  // number outdated and does not start a second chain of polls.
  const std::uint64_t seq = ++w.pollSeq;
  w.poll->start(delayMs, [this, root = std::move(root), generation, seq] {
    detach(runFolderPoll(root, generation, seq), "FileServerController.pollFolder");
  });
}

QCoro::Task<void> FileServerController::runFolderPoll(std::string root, std::uint64_t generation,
                                                      std::uint64_t pollSeq) {
  std::weak_ptr<int> alive = life_;
  const qint64 started = monotonic().elapsedMs();
  co_await pollFolder(root);
  if (alive.expired()) co_return;
  const FolderWatch& w = *folderWatch_;
  if (generation != w.generation || pollSeq != w.pollSeq) co_return;
  // pollFolder swallows its exceptions, so a failed poll still gets here and the chain goes on.
  // The measured time includes the scan or the walk.
  scheduleFolderPoll(nextFolderPollDelayMs(monotonic().elapsedMs() - started), std::move(root), generation);
}

QCoro::Task<void> FileServerController::pollFolder(std::string root) {
  FolderWatch& w = *folderWatch_;
  // An overlapping poll returns at once; its caller then measures almost no time and comes back
  // after the shortest delay.
  if (w.pollInProgress) co_return;
  w.pollInProgress = true;
  std::weak_ptr<int> alive = life_;
  try {
    // The local shared pointer keeps the index alive through the scan even if index_ is replaced
    // meanwhile.
    if (std::shared_ptr<FolderIndex> index = index_) {
      const bool changed = co_await index->scan();
      if (!alive.expired() && changed) onFolderChanged();
    } else {
      const std::string signature = co_await folderSignature(QString::fromStdString(root));
      if (!alive.expired() && signature != folderWatch_->lastSignature) {
        folderWatch_->lastSignature = signature;
        onFolderChanged();
      }
    }
  } catch (...) {
    // The next poll tries again.
  }
  if (!alive.expired()) folderWatch_->pollInProgress = false;
}

void FileServerController::onFolderChanged() {
  // A pass's own writes start no other pass; what changed meanwhile goes
  // with the next one.
  if (syncInFlight_) return;
  FolderWatch& w = *folderWatch_;
  // One timer serves all changes, so a burst of them shares a single debounce instead of queueing
  // a pass for each.
  if (!w.debounce) w.debounce = timers().makeTimer();
  w.debounce->start(kFolderChangeDebounceMs,
                    [this] { detach(afterFolderChange(), "FileServerController.onFolderChanged"); });
}

QCoro::Task<void> FileServerController::afterFolderChange() {
  std::weak_ptr<int> alive = life_;
  // The scan is awaited before the relay is told and the pass starts, so both work from an index
  // that already holds the change.
  if (std::shared_ptr<FolderIndex> index = index_) {
    try {
      co_await index->scan();
    } catch (...) {
      // The pass scans again.
    }
    if (alive.expired()) co_return;
  }
  if (remote_->agent) remote_->agent->notifyIndexChanged();
  detach(syncWithDevices(peerDevices_, true), "FileServerController.syncWithDevices");
}

}  // namespace ql
