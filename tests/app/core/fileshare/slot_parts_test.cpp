// The slot's parts built from a slot context alone, with no controller: the
// folder watch reports a burst of changes once after its debounce, and
// nothing for the trash, during a pass or after a stop; the files part
// stores shared text in the root the state names and publishes through the
// context; a part that goes while its work waits ends that work without
// touching the state.
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileshare/slot_files.h"
#include "app/core/fileshare/slot_folder_watch.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/clock.h"
#include "app/core/state/detached.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "platform/folder_watcher.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"
#include "tests/support/recording_notes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

// A watcher whose changes the test hands in: each push makes its
// descriptor readable, as the kernel's queue would.
class HandFedWatcher final : public FolderWatcher {
 public:
  HandFedWatcher() {
    if (::pipe2(fds_, O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~HandFedWatcher() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::string Start(const std::string&) override { return fds_[0] >= 0 ? std::string() : std::string("no pipe"); }
  int Fd() const override { return fds_[0]; }
  std::vector<FolderChange> ReadChanges() override {
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
    return std::exchange(queued_, {});
  }
  void push(std::string path) {
    queued_.push_back(FolderChange{.path = std::move(path)});
    (void)!::write(fds_[1], "x", 1);
  }

 private:
  int fds_[2] = {-1, -1};
  std::vector<FolderChange> queued_;
};

class SlotPartsTest : public ::testing::Test {
 protected:
  SlotPartsTest() : prefs_(dir_.filePath("prefs.json")), repo_(prefs_, secure_), timers_(clock_) {
    QDir().mkpath(QString::fromStdString(root()));
    state_.config.rootPath = root();
  }

  std::string root() const { return dir_.filePath("root").toStdString(); }

  SlotContext context() {
    return SlotContext{
        .slotId = "slot-1",
        .settings = &repo_,
        .state = {.current = [this]() -> const FileServerState& { return state_; },
                  .publish =
                      [this](const FileServerState::Changes& changes) {
                        state_ = state_.copyWith(changes);
                        ++publications_;
                      }},
        .timers = &timers_,
        .notes = &notes_,
        .detach = [](QCoro::Task<void> task, std::string what) { runDetached(std::move(task), std::move(what)); },
    };
  }

  static SlotFiles::Hooks filesWithoutServer() {
    return SlotFiles::Hooks{
        .ensureRoot = []() -> QCoro::Task<void> { co_return; },
        .server = [] { return static_cast<WebDavServer*>(nullptr); },
        .index = [] { return std::shared_ptr<FolderIndex>(); },
        .sharedTempDir = {},
    };
  }

  QTemporaryDir dir_;
  PrefsStore prefs_;
  MemorySecureStore secure_;
  SettingsStore repo_;
  ManualClock clock_;
  ManualTimerSource timers_;
  RecordingNotes notes_;
  FileServerState state_;
  int publications_ = 0;
};

TEST_F(SlotPartsTest, TheWatchReportsABurstOnceAfterItsDebounceAndNothingElse) {
  HandFedWatcher* watcher = nullptr;
  bool passRunning = false;
  int reports = 0;
  SlotFolderWatch watch(context(), SlotFolderWatch::Hooks{
                                       .index = [] { return std::shared_ptr<FolderIndex>(); },
                                       .passRunning = [&] { return passRunning; },
                                       .changed = [&] { ++reports; },
                                       .makeWatcher = [&]() -> std::unique_ptr<FolderWatcher> {
                                         auto made = std::make_unique<HandFedWatcher>();
                                         watcher = made.get();
                                         return made;
                                       },
                                       .monotonic = &clock_,
                                   });
  watch.start();
  ASSERT_TRUE(watch.watcherActive());
  ASSERT_NE(watcher, nullptr);
  ASSERT_TRUE(spinUntil([&] { return watch.pollScheduled(); }));

  const auto burst = [&](const std::string& path) {
    for (int i = 0; i < 3; ++i) {
      watcher->push(path);
      spinTurns(5);
      timers_.advance(SlotFolderWatch::kChangeDebounceMs / 2);
    }
  };
  burst(root() + "/a.txt");
  EXPECT_EQ(reports, 0) << "reported before the burst settled";
  timers_.advance(SlotFolderWatch::kChangeDebounceMs);
  spinTurns(5);
  EXPECT_EQ(reports, 1);

  struct Case {
    const char* what;
    std::string path;
    bool duringPass;
  };
  const std::vector<Case> quiet{
      {"inside the trash", root() + "/" + FileTrash::kFolderName + "/a.txt", false},
      {"while a pass runs", root() + "/b.txt", true},
  };
  for (const Case& c : quiet) {
    passRunning = c.duringPass;
    burst(c.path);
    timers_.advance(SlotFolderWatch::kChangeDebounceMs);
    spinTurns(5);
    EXPECT_EQ(reports, 1) << c.what;
  }
  passRunning = false;

  watch.stop();
  EXPECT_FALSE(watch.watcherActive());
  EXPECT_FALSE(watch.pollScheduled());
  timers_.advance(SlotFolderWatch::kMaxPollMs);
  spinTurns(5);
  EXPECT_EQ(reports, 1) << "a stopped watch reported";
}

TEST_F(SlotPartsTest, FilesStoreSharedTextInTheStatesRootAndPublishThroughTheContext) {
  SlotFiles files(context(), filesWithoutServer());
  state_.error = "earlier";
  EXPECT_EQ(waitFor(files.importText("  a note  ", std::nullopt)), 1);
  QFile stored(QString::fromStdString(root() + "/" + SlotFiles::kSharedTextName));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), "a note");
  EXPECT_FALSE(state_.error.has_value());

  EXPECT_FALSE(waitFor(files.deleteToTrash(dir_.filePath("prefs.json").toStdString())))
      << "a file outside the root went into its trash";

  state_.config.rootPath.clear();
  EXPECT_EQ(waitFor(files.importFiles({dir_.filePath("prefs.json").toStdString()}, std::nullopt)), 0);
  EXPECT_EQ(state_.error, std::string(SlotFiles::kNoRootForFiles));
}

TEST_F(SlotPartsTest, APartThatGoesWhileItsWorkWaitsLeavesTheStateAlone) {
  auto files = std::make_unique<SlotFiles>(context(), filesWithoutServer());
  QCoro::Task<std::int64_t> size = files->refreshSize();
  files.reset();
  const int before = publications_;
  EXPECT_EQ(waitFor(std::move(size)), 0);
  spinTurns(5);
  EXPECT_EQ(publications_, before);
}

}  // namespace
}  // namespace ql::test
