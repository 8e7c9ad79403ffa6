// The inotify watcher against the kernel in a temporary folder: changes
// anywhere in the tree (also in folders made or moved in after the start),
// nothing for reads, nothing from a folder moved away, a queue that ran over,
// and the watch limit at the start and later; the one-folder mode.
#include "platform/linux/inotify_folder_watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

namespace fs = std::filesystem;

class InotifyWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/root";
    fs::create_directories(root_ + "/a/b/c");
    write("a/b/c/deep.txt", "x");
    write("top.txt", "x");
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& rel, const std::string& text, const std::string& under = {}) {
    std::ofstream(path(rel, under)) << text;
  }
  std::string path(const std::string& rel, const std::string& under = {}) const {
    return (under.empty() ? root_ : under) + "/" + rel;
  }
  std::set<std::string> paths(InotifyFolderWatcher& w) {
    std::set<std::string> out;
    for (const auto& c : w.ReadChanges()) out.insert(c.path + (c.lost ? " (lost)" : ""));
    return out;
  }

  std::string base_;
  std::string root_;
};

TEST_F(InotifyWatcherTest, ReportsChangesAnywhereInTheTree) {
  InotifyFolderWatcher w;
  ASSERT_EQ(w.Start(root_ + "/"), "");
  ASSERT_GE(w.Fd(), 0);
  EXPECT_TRUE(w.ReadChanges().empty());

  struct Case {
    const char* what;
    std::function<void()> act;
    std::string expected;  // one of the paths reported
  };
  const std::vector<Case> cases{
      {"new file at the top", [&] { write("new.txt", "1"); }, path("new.txt")},
      {"edit deep down", [&] { write("a/b/c/deep.txt", "22"); }, path("a/b/c/deep.txt")},
      {"touched time", [&] { ::utimensat(AT_FDCWD, path("top.txt").c_str(), nullptr, 0); }, path("top.txt")},
      {"rename", [&] { fs::rename(path("top.txt"), path("renamed.txt")); }, path("renamed.txt")},
      {"deletion", [&] { fs::remove(path("renamed.txt")); }, path("renamed.txt")},
      {"new folder", [&] { fs::create_directory(path("fresh")); }, path("fresh")},
      {"file in the new folder", [&] { write("fresh/in.txt", "1"); }, path("fresh/in.txt")},
      {"folder moved in with contents",
       [&] {
         fs::create_directories(base_ + "/outside/sub");
         write("sub/old.txt", "1", base_ + "/outside");
         fs::rename(base_ + "/outside", path("moved"));
       },
       path("moved/sub/old.txt")},
      {"file inside the moved-in folder", [&] { write("moved/sub/later.txt", "1"); }, path("moved/sub/later.txt")},
      {"folder deleted", [&] { fs::remove_all(path("a")); }, path("a")},
  };
  for (const auto& c : cases) {
    c.act();
    const auto seen = paths(w);
    EXPECT_TRUE(seen.contains(c.expected)) << c.what;
    for (const auto& p : seen) EXPECT_EQ(p.rfind(root_ + "/", 0), 0u) << c.what << ": " << p;
  }
}

TEST_F(InotifyWatcherTest, ReadsAndFoldersMovedAwayReportNothing) {
  InotifyFolderWatcher w;
  ASSERT_EQ(w.Start(root_), "");
  {
    std::ifstream in(path("a/b/c/deep.txt"));
    std::string s;
    in >> s;
    EXPECT_EQ(s, "x");
  }
  (void)fs::directory_iterator(path("a/b"));
  EXPECT_TRUE(w.ReadChanges().empty()) << "reading the folder is no change";

  fs::rename(path("a"), base_ + "/gone");
  EXPECT_TRUE(paths(w).contains(path("a")));
  write("b/c/deep.txt", "changed", base_ + "/gone");
  write("b/new.txt", "new", base_ + "/gone");
  EXPECT_TRUE(w.ReadChanges().empty()) << "a folder outside the tree is no longer watched";
  EXPECT_EQ(w.WatchCount(), 1u);
}

TEST_F(InotifyWatcherTest, AQueueThatRanOverReportsTheRootAsLost) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 16384;
  limitFile >> limit;
  InotifyFolderWatcher w;
  ASSERT_EQ(w.Start(root_), "");
  // Writes to two files by turns: one event each (the kernel folds only
  // repeats of the same event).
  const int fds[2] = {::open(path("top.txt").c_str(), O_WRONLY | O_APPEND),
                      ::open(path("a/b/c/deep.txt").c_str(), O_WRONLY | O_APPEND)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  for (long i = 0; i <= limit + 10; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
  ::close(fds[0]);
  ::close(fds[1]);
  const auto changes = w.ReadChanges();
  ASSERT_FALSE(changes.empty());
  bool lost = false;
  for (const auto& c : changes) lost = lost || (c.lost && c.path == root_);
  EXPECT_TRUE(lost);
}

TEST_F(InotifyWatcherTest, TheWatchLimitFailsTheStartOrReportsTheUnwatchedFolder) {
  // The tree has four folders: root, a, a/b, a/b/c.
  struct Case {
    std::size_t limit;
    bool starts;
  };
  for (const Case& c : std::vector<Case>{{3, false}, {4, true}}) {
    InotifyFolderWatcher w({.maxWatches = c.limit});
    const std::string error = w.Start(root_);
    EXPECT_EQ(error.empty(), c.starts) << c.limit << ": " << error;
    EXPECT_EQ(w.Fd() >= 0, c.starts) << c.limit;
    if (!c.starts) continue;
    // One folder more than the limit: its changes may go unseen, and the
    // watcher says so.
    fs::create_directory(path("extra"));
    EXPECT_TRUE(paths(w).contains(path("extra") + " (lost)"));
    write("extra/f.txt", "1");
    EXPECT_TRUE(w.ReadChanges().empty());
    write("top.txt", "still watched");
    EXPECT_TRUE(paths(w).contains(path("top.txt")));
  }
}

TEST_F(InotifyWatcherTest, AMissingRootCannotBeWatched) {
  InotifyFolderWatcher w;
  EXPECT_NE(w.Start(base_ + "/missing"), "");
  EXPECT_EQ(w.Fd(), -1);
  EXPECT_TRUE(w.ReadChanges().empty());
  write("file", "1", base_);
  EXPECT_NE(w.Start(base_ + "/file"), "") << "a file is no folder";
}

TEST_F(InotifyWatcherTest, OneFolderOnlyWhenNotRecursive) {
  InotifyFolderWatcher w({.recursive = false});
  ASSERT_EQ(w.Start(root_), "");
  write("a/b/c/deep.txt", "changed below");
  EXPECT_TRUE(w.ReadChanges().empty());
  fs::create_directory(path("fresh"));
  EXPECT_EQ(paths(w), std::set<std::string>{path("fresh")});
  // A folder made after the start is not watched either.
  write("fresh/in.txt", "1");
  write("a/top-of-a.txt", "1");
  EXPECT_TRUE(w.ReadChanges().empty());
  write("top.txt", "changed here");
  EXPECT_EQ(paths(w), std::set<std::string>{path("top.txt")});
}

}  // namespace
}  // namespace ql
