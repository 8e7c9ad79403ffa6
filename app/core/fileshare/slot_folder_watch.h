#pragma once

#include "app/core/slot/slot_context.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ql {

class FolderIndex;
class FolderWatcher;
class MonotonicClock;
class OneShotTimer;

// The watch of a running server's root folder: the watcher (inotify here),
// the adaptive poll beside it, and a change found by either, outside the
// trash and outside a running pass, reported 1.5 s after the last change of
// a burst. With an index the poll rescans it; without one it compares
// signatures of the folder tree.
class SlotFolderWatch {
 public:
  static constexpr qint64 kChangeDebounceMs = 1'500;
  static constexpr qint64 kFirstPollMs = 4'000;
  static constexpr qint64 kMaxPollMs = 180'000;

  struct Hooks {
    // The running server's index; null without one.
    std::function<std::shared_ptr<FolderIndex>()> index;
    // A sync pass is under way: its own writes are no change to report.
    std::function<bool()> passRunning;
    // After the debounce of a burst of changes.
    std::function<void()> changed;
    // Makes the watcher; empty: the system's (MakeFolderWatcher).
    std::function<std::unique_ptr<FolderWatcher>()> makeWatcher;
    const MonotonicClock* monotonic = nullptr;  // required
  };

  SlotFolderWatch(SlotContext context, Hooks hooks);
  ~SlotFolderWatch();

  // Watches the configured root (stopping an earlier watch first); nothing
  // when the root is not a folder. A watcher that cannot start leaves the
  // poll alone to cover the folder.
  void start();
  void stop();
  // Reads and drops what the watcher has queued: the end of a pass, whose
  // own writes are no change to act on (the poll still sees anything the
  // user did meanwhile).
  void dropPending();

  bool watcherActive() const { return static_cast<bool>(watcher_); }
  bool pollScheduled() const;

  // The poll after one that took `tookMs`: 8 times as long, within 4 and
  // 180 seconds.
  static qint64 nextPollDelayMs(qint64 tookMs);
  // A text that changes when an entry below the root appears, goes, or
  // changes size or modification time (links are not followed); only
  // equality between two signatures means anything. Walks on a worker
  // thread; an error ends the walk with what was gathered.
  static QCoro::Task<std::string> signature(QString root);

 private:
  void onWatcherReadable();
  QCoro::Task<void> startPoll(std::string root, std::uint64_t generation);
  void schedulePoll(qint64 delayMs, std::string root, std::uint64_t generation);
  QCoro::Task<void> runPoll(std::string root, std::uint64_t generation, std::uint64_t pollSeq);
  QCoro::Task<void> poll(std::string root);
  void onChanged();

  SlotContext context_;
  Hooks hooks_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<OneShotTimer> debounce_;
  std::unique_ptr<OneShotTimer> poll_;
  // Raised by every stop: a poll of an older watch ends quietly.
  std::uint64_t generation_ = 0;
  // Raised by every (re)scheduling and stop of the poll, so a poll that
  // ends finds out whether its timer was cancelled meanwhile.
  std::uint64_t pollSeq_ = 0;
  bool pollInProgress_ = false;
  std::string lastSignature_;  // only without an index
  std::string trashPath_;
  Lifetime life_;
};

}  // namespace ql
