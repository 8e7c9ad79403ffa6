// Watching the running server's root folder: the watcher (inotify here), the
// adaptive poll beside it, and the debounced report of a change.
#include "app/core/fileshare/slot_folder_watch.h"

#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/state/error_notes.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/state/timer_source.h"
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
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rel < b.rel; });
  Fnv1a f;
  for (const Item& i : items) {
    f.add(i.rel);
    if (i.file) {
      f.add("|" + std::to_string(i.size) + "|" + std::to_string(i.mtimeMs) + ";");
    } else {
      f.add("/;");
    }
  }
  return std::to_string(f.h);
}

bool isWithin(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

SlotFolderWatch::SlotFolderWatch(SlotContext context, Hooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)) {}

SlotFolderWatch::~SlotFolderWatch() { stop(); }

qint64 SlotFolderWatch::nextPollDelayMs(qint64 tookMs) {
  return std::clamp<qint64>(tookMs * 8, kFirstPollMs, kMaxPollMs);
}

QCoro::Task<std::string> SlotFolderWatch::signature(QString root) {
  const std::string path = QDir::cleanPath(root).toStdString();
  QFuture<std::string> walk = QtConcurrent::run([path] { return signatureOf(path); });
  const std::string signature = co_await walk;
  co_return signature;
}

bool SlotFolderWatch::pollScheduled() const { return poll_ && poll_->isActive(); }

void SlotFolderWatch::start() {
  stop();
  const std::string configured = context_.state.current().config.rootPath;
  if (configured.empty()) return;
  const QString root = QDir::cleanPath(QFileInfo(QString::fromStdString(configured)).absoluteFilePath());
  if (!QFileInfo(root).isDir()) return;
  trashPath_ = (root + "/" + QString::fromUtf8(FileTrash::kFolderName)).toStdString();
  try {
    std::unique_ptr<FolderWatcher> watcher = hooks_.makeWatcher ? hooks_.makeWatcher() : MakeFolderWatcher();
    const std::string error = watcher ? watcher->Start(root.toStdString()) : std::string("no watcher");
    if (error.empty()) {
      watcher_ = std::move(watcher);
      notifier_ = std::make_unique<QSocketNotifier>(watcher_->Fd(), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onWatcherReadable(); });
    } else {
      context_.notes->note("folder watch: " + error + "; polling only", "FileServerController.startFolderWatch");
    }
  } catch (const std::exception& e) {
    // Polling alone covers the folder.
    watcher_.reset();
    notifier_.reset();
    context_.notes->note(std::string("folder watch: ") + e.what() + "; polling only",
                         "FileServerController.startFolderWatch");
  }
  context_.detach(startPoll(root.toStdString(), generation_), "FileServerController.startFolderPoll");
}

void SlotFolderWatch::stop() {
  ++generation_;
  ++pollSeq_;
  notifier_.reset();
  watcher_.reset();
  if (debounce_) debounce_->stop();
  debounce_.reset();
  if (poll_) poll_->stop();
  poll_.reset();
}

void SlotFolderWatch::onWatcherReadable() {
  if (!watcher_) return;
  bool changed = false;
  for (const FolderChange& c : watcher_->ReadChanges()) {
    // The trash is the server's own: what goes on in it is no change to
    // sync (a move into it shows as a removal at the old place).
    if (c.lost || !isWithin(c.path, trashPath_)) changed = true;
  }
  if (changed) onChanged();
}

void SlotFolderWatch::dropPending() {
  if (watcher_) (void)watcher_->ReadChanges();
}

QCoro::Task<void> SlotFolderWatch::startPoll(std::string root, std::uint64_t generation) {
  LifeToken life = life_.token();
  std::string baseline;
  if (!hooks_.index()) baseline = co_await signature(QString::fromStdString(root));
  if (life.gone() || generation != generation_) co_return;
  lastSignature_ = baseline;
  schedulePoll(kFirstPollMs, std::move(root), generation);
}

void SlotFolderWatch::schedulePoll(qint64 delayMs, std::string root, std::uint64_t generation) {
  if (poll_) poll_->stop();
  if (!poll_) poll_ = context_.timers->makeTimer();
  const std::uint64_t seq = ++pollSeq_;
  poll_->start(delayMs, [this, root = std::move(root), generation, seq] {
    context_.detach(runPoll(root, generation, seq), "FileServerController.pollFolder");
  });
}

QCoro::Task<void> SlotFolderWatch::runPoll(std::string root, std::uint64_t generation, std::uint64_t pollSeq) {
  LifeToken life = life_.token();
  const qint64 started = hooks_.monotonic->elapsedMs();
  co_await poll(root);
  if (life.gone()) co_return;
  if (generation != generation_ || pollSeq != pollSeq_) co_return;
  schedulePoll(nextPollDelayMs(hooks_.monotonic->elapsedMs() - started), std::move(root), generation);
}

QCoro::Task<void> SlotFolderWatch::poll(std::string root) {
  if (pollInProgress_) co_return;
  pollInProgress_ = true;
  LifeToken life = life_.token();
  try {
    if (std::shared_ptr<FolderIndex> index = hooks_.index()) {
      const bool changed = co_await index->scan();
      if (life.alive() && changed) onChanged();
    } else {
      const std::string now = co_await signature(QString::fromStdString(root));
      if (life.alive() && now != lastSignature_) {
        lastSignature_ = now;
        onChanged();
      }
    }
  } catch (...) {
    // The next poll tries again.
  }
  if (life.alive()) pollInProgress_ = false;
}

void SlotFolderWatch::onChanged() {
  // A pass's own writes start no other pass; what changed meanwhile goes
  // with the next one.
  if (hooks_.passRunning()) return;
  if (!debounce_) debounce_ = context_.timers->makeTimer();
  debounce_->start(kChangeDebounceMs, [this] { hooks_.changed(); });
}

}  // namespace ql
