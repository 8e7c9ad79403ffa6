// The running server's folder watch and poll: a burst of writes gives one
// rescan and one forced pass 1.5 s after the last write (real inotify, the
// timers moved by hand), the trash and the pass's own writes start nothing,
// a folder whose watch fails is still noticed by the poll, the watch follows
// the server and the sync switch, the poll's schedule and the signature of
// a folder without an index.
#include "app/core/fileindex/file_trash.h"
#include "tests/app/core/fileshare/controller_fixture.h"
#include "tests/app/core/fileshare/sync_devices.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace ql::test {
namespace {

// A watcher that can never start: the system's limit was reached.
class RefusingWatcher final : public FolderWatcher {
 public:
  std::string Start(const std::string&) override { return "the system's limit of watched folders was reached"; }
  int Fd() const override { return -1; }
  std::vector<FolderChange> ReadChanges() override { return {}; }
};

class FolderWatchTest : public SyncDevicesTest {
 protected:
  // Two devices that know each other; `a` counts the passes it starts.
  void makePair() {
    a_ = &device("d1", "127.0.0.1", true);
    b_ = &device("d2", "127.0.0.2", true, {"b.txt"});
    a_->controller->peerCandidates().noteDirectEndpoints("d2", {b_->endpoint()});
    b_->controller->peerCandidates().noteDirectEndpoints("d1", {a_->endpoint()});
    (void)a_->repo->setFor(settings::kFsPeerDevices, kSlot, StringList{"d1", "d2"});
    sub_ = a_->controller->watch([this](const FileServerState& before, const FileServerState& after) {
      if (!before.syncing && after.syncing) ++passes_;
    });
  }
  // Lets the watcher's notifications reach the controller.
  static void settle() { spinTurns(10); }
  // Moves the timers on, then waits for a pass that started to end.
  void advance(qint64 ms) {
    timers_.advance(ms);
    settle();
    EXPECT_TRUE(spinUntil([&] { return !a_->state().syncing && a_->controller->detachedInFlight() == 0; }, 60000));
  }

  SyncDevice* a_ = nullptr;
  SyncDevice* b_ = nullptr;
  int passes_ = 0;
  Subscription sub_;
};

TEST_F(FolderWatchTest, ABurstOfWritesGivesOnePassAfterTheLastOne) {
  makePair();
  ASSERT_TRUE(a_->controller->folderWatcherActive());
  for (int i = 0; i < 4; ++i) {
    writeFile(a_->file("burst-" + std::to_string(i) + ".txt"), "burst");
    settle();
    advance(300);
    EXPECT_EQ(passes_, 0) << "still within the burst after write " << i;
  }
  // 1.5 s after the last write (before the first poll, which would find
  // the burst too).
  advance(1199);
  EXPECT_EQ(passes_, 0);
  advance(1);
  EXPECT_EQ(passes_, 1) << "1.5 s after the last write";
  EXPECT_EQ(a_->state().syncInfo.kind, SyncInfoKind::done);
  // The rescan before the pass recorded the burst, and the pass brought the
  // peer's file.
  ASSERT_NE(a_->controller->index(), nullptr);
  EXPECT_NE(a_->controller->index()->find("burst-3.txt"), nullptr);
  EXPECT_EQ(readText(a_->file("b.txt")), "content of b.txt from d2");

  // The pass's own writes, later polls and changes in the trash start
  // nothing.
  advance(10'000);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(a_->file(FileTrash::kFolderName))));
  writeFile(a_->file(std::string(FileTrash::kFolderName) + "/thrown-away.txt"), "x");
  settle();
  advance(20'000);  // polls included, short of the periodic pass
  EXPECT_EQ(passes_, 1);

  // A later change does start one.
  writeFile(a_->file("later.txt"), "later");
  settle();
  advance(FileServerController::kFolderChangeDebounceMs);
  EXPECT_EQ(passes_, 2);
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedIsPolled) {
  folderWatcher_ = [] { return std::make_unique<RefusingWatcher>(); };
  makePair();
  EXPECT_FALSE(a_->controller->folderWatcherActive());
  EXPECT_TRUE(a_->controller->folderPollScheduled());
  writeFile(a_->file("unseen.txt"), "x");
  settle();
  advance(FileServerController::kFirstFolderPollMs - 1);
  EXPECT_EQ(passes_, 0);
  // The poll's scan finds the file; the pass follows the debounce.
  advance(1);
  advance(FileServerController::kFolderChangeDebounceMs);
  EXPECT_EQ(passes_, 1);
  EXPECT_NE(a_->controller->index()->find("unseen.txt"), nullptr);
  bool noted = false;
  for (const auto& n : a_->notes()) noted = noted || n.find("polling only") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST_F(FolderWatchTest, TheWatchFollowsTheServerAndTheSyncSwitch) {
  SyncDevice& a = device("d1", "127.0.0.1", true);
  FileServerController& c = *a.controller;
  struct Step {
    const char* what;
    std::function<QCoro::Task<void>()> act;
    bool watched;
  };
  const std::vector<Step> steps{
      {"sync off", [&] { return c.setSyncEnabled(false); }, false},
      {"restarted with sync off", [&] { return c.restart(); }, false},
      {"sync on", [&] { return c.setSyncEnabled(true); }, true},
      {"stopped", [&] { return c.stop(); }, false},
      {"sync switched while stopped",
       [&]() -> QCoro::Task<void> {
         co_await c.setSyncEnabled(false);
         co_await c.setSyncEnabled(true);
       },
       false},
      {"started", [&] { return c.start(); }, true},
  };
  for (const auto& s : steps) {
    ql::test::waitFor(s.act());
    EXPECT_EQ(c.folderWatcherActive(), s.watched) << s.what;
    spinUntil([&] { return c.detachedInFlight() == 0; });
    EXPECT_EQ(c.folderPollScheduled(), s.watched) << s.what;
  }
  // Stopped and started again at once: the old poll is gone, one new one
  // is scheduled, and the poll keeps going.
  ql::test::waitFor(c.restart());
  spinUntil([&] { return c.detachedInFlight() == 0; });
  for (int i = 0; i < 3; ++i) {
    timers_.advance(FileServerController::kFirstFolderPollMs);
    spinUntil([&] { return c.detachedInFlight() == 0; });
    EXPECT_TRUE(c.folderPollScheduled()) << "poll " << i;
  }
}

TEST(FolderPollTest, TheNextPollWaitsEightTimesTheLastWithinLimits) {
  struct Case {
    qint64 tookMs;
    qint64 nextMs;
  };
  for (const Case& c : std::vector<Case>{
           {0, 4'000}, {100, 4'000}, {500, 4'000}, {2'000, 16'000}, {22'500, 180'000}, {60'000, 180'000}}) {
    EXPECT_EQ(FileServerController::nextFolderPollDelayMs(c.tookMs), c.nextMs) << c.tookMs;
  }
}

TEST(FolderSignatureTest, ChangesWithEntriesSizesAndTimesButNotWithSameSizedContent) {
  QTemporaryDir dir;
  const QString root = dir.path();
  const auto path = [&](const char* rel) { return (root + "/" + rel).toStdString(); };
  writeFile(path("a.txt"), "aaaa");
  QDir().mkpath(root + "/sub");
  writeFile(path("sub/b.txt"), "bb");
  const auto setTime = [&](const char* rel, std::int64_t sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(rel).c_str(), times, 0), 0);
  };
  setTime("a.txt", 1'700'000'000);
  const auto signature = [&] { return ql::test::waitFor(FileServerController::folderSignature(root)); };

  struct Case {
    const char* what;
    std::function<void()> act;
    bool changes;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}, false},
      {"same size and time, other content",
       [&] {
         writeFile(path("a.txt"), "zzzz");
         setTime("a.txt", 1'700'000'000);
       },
       false},
      {"touched time", [&] { setTime("a.txt", 1'700'000'001); }, true},
      {"other size", [&] { writeFile(path("sub/b.txt"), "bbb"); }, true},
      {"empty folder", [&] { QDir().mkpath(root + "/empty"); }, true},
      {"link", [&] { QFile::link(root + "/a.txt", root + "/link"); }, true},
      {"inside the trash", [&] { QDir().mkpath(root + "/" + QString::fromUtf8(FileTrash::kFolderName)); }, true},
      {"deletion", [&] { QFile::remove(root + "/sub/b.txt"); }, true},
  };
  std::string last = signature();
  for (const auto& c : cases) {
    c.act();
    const std::string now = signature();
    EXPECT_EQ(now != last, c.changes) << c.what;
    last = now;
  }
  EXPECT_EQ(ql::test::waitFor(FileServerController::folderSignature(root + "/missing")),
            ql::test::waitFor(FileServerController::folderSignature(root + "/also-missing")))
      << "an unreadable folder gives the signature of nothing";
}

}  // namespace
}  // namespace ql::test
