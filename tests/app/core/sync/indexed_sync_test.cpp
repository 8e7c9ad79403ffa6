// Index-based sync between real file servers on 127.0.0.1: each device has
// its own root, index and trash, and pulls from the others over HTTP.

#include "app/core/sync/indexed_sync_service.h"
#include "tests/app/core/sync/sync_devices.h"
#include "tests/support/dav/dav_peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace ql {
namespace {

using test::SyncGroup;

const std::int64_t kMinute = 60'000;

TEST(IndexedSync, ScriptedEditsDeletesAndMovesConverge) {
  SyncGroup g({"d1", "d2", "d3"});
  const QByteArray photo = QByteArray(200'000, 'p') + "end";
  g[0].write("a.txt", "first a");
  g[0].write("docs/b.txt", "b");
  g[0].write("docs/c.txt", "c to delete");
  g[0].write("photos/p.bin", photo);
  g[0].write("Вложенная папка/д 1.txt", "кириллица");
  ASSERT_TRUE(g.syncUntilQuiet());
  EXPECT_EQ(g[1].tree(), g[0].tree());
  EXPECT_EQ(g[2].tree(), g[0].tree());
  EXPECT_EQ(g[0].tree().size(), 5u);

  g[1].write("a.txt", "second a, from d2");
  ASSERT_TRUE(QFile::remove(g[2].path("docs/c.txt")));
  ASSERT_TRUE(QDir().mkpath(g[0].path("archive")));
  ASSERT_TRUE(QDir().rename(g[0].path("photos/p.bin"), g[0].path("archive/p.bin")));
  ASSERT_TRUE(QDir().rmdir(g[0].path("photos")));
  g[1].write("new/n.txt", "new from d2");
  ASSERT_TRUE(QDir(g[2].path("Вложенная папка")).removeRecursively());

  ASSERT_TRUE(g.syncUntilQuiet());
  const auto expected = std::map<QString, QString>{
      {"a.txt", test::sha256Hex("second a, from d2")},
      {"docs/b.txt", test::sha256Hex("b")},
      {"archive/p.bin", test::sha256Hex(photo)},
      {"new/n.txt", test::sha256Hex("new from d2")},
  };
  for (std::size_t i = 0; i < g.size(); ++i) {
    SCOPED_TRACE(g[i].key());
    EXPECT_EQ(g[i].tree(), expected);
    EXPECT_FALSE(g[i].exists("photos"));
    EXPECT_FALSE(g[i].exists("Вложенная папка"));
  }
  // Deletions went into the trash of the devices that still had the files.
  for (std::size_t i : {0u, 1u}) {
    EXPECT_TRUE(g[i].inTrash("c to delete")) << g[i].key();
    EXPECT_TRUE(g[i].inTrash("кириллица")) << g[i].key();
  }
  EXPECT_EQ(g.conflicts(), 0);
}

TEST(IndexedSync, MovedFileIsCopiedLocallyNotDownloaded) {
  SyncGroup g({"d1", "d2"});
  const QByteArray big = QByteArray(3 << 20, 'm');
  g[0].write("big.bin", big);
  ASSERT_TRUE(g.syncUntilQuiet());
  ASSERT_TRUE(QDir().mkpath(g[0].path("moved")));
  ASSERT_TRUE(QDir().rename(g[0].path("big.bin"), g[0].path("moved/big.bin")));
  g.sync(0);  // records the move

  const IndexedSyncResult r = g.sync(1);
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(g[1].read("moved/big.bin"), big);
  EXPECT_FALSE(g[1].exists("big.bin"));
  EXPECT_TRUE(g[1].inTrash(big));
}

// Both edits of a file survive whoever syncs first: the later one in place,
// the other as the losing device's conflict copy, on every device.
TEST(IndexedSync, ConcurrentEditsKeepBothVersions) {
  struct Case {
    const char* what;
    std::int64_t d1Age;  // minutes before now of d1's edit
    std::int64_t d2Age;
    std::size_t first;  // who syncs first
    const char* loser;
  };
  const Case cases[] = {
      {"loser syncs first", 20, 10, 0, "d1"},
      {"winner syncs first", 20, 10, 1, "d1"},
      {"a bystander syncs first", 10, 20, 2, "d2"},
      {"same time: the greater key wins", 15, 15, 1, "d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncGroup g({"d1", "d2", "d3"});
    g[0].write("report.txt", "original", test::nowMs() - 60 * kMinute);
    ASSERT_TRUE(g.syncUntilQuiet());
    const std::int64_t now = test::nowMs();
    g[0].write("report.txt", "edited on d1", now - c.d1Age * kMinute);
    g[1].write("report.txt", "edited on d2, longer", now - c.d2Age * kMinute);
    // Both edits are in their indexes before anyone syncs, as the folder
    // watch would have them.
    for (std::size_t i = 0; i < 2; ++i) test::waitFor(g[i].index()->scan());

    std::vector<std::size_t> order{c.first};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i != c.first) order.push_back(i);
    }
    ASSERT_TRUE(g.syncUntilQuiet(order));
    const bool d1Lost = std::string(c.loser) == "d1";
    const QByteArray winner = d1Lost ? "edited on d2, longer" : "edited on d1";
    const QByteArray loser = d1Lost ? "edited on d1" : "edited on d2, longer";
    const QString copy = QStringLiteral("report.sync-conflict-%1.txt").arg(c.loser);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(g[i].key());
      EXPECT_EQ(g[i].read("report.txt"), winner);
      EXPECT_EQ(g[i].read(copy), loser);
      EXPECT_EQ(g[i].tree().size(), 2u);
      EXPECT_EQ(g[i].tree(), g[0].tree());
    }
    EXPECT_GE(g.conflicts(), 1);
  }
}

// A concurrent deletion against an edit: the later action wins, and a
// winning deletion keeps no conflict copy but puts the file in the trash.
TEST(IndexedSync, ConcurrentDeleteAgainstEdit) {
  for (const bool deletionLater : {true, false}) {
    SCOPED_TRACE(deletionLater ? "deletion later" : "edit later");
    SyncGroup g({"d1", "d2"});
    g[0].write("x.txt", "original", test::nowMs() - 60 * kMinute);
    ASSERT_TRUE(g.syncUntilQuiet());
    // The deletion takes the time d2's scan sees it.
    if (deletionLater) g[0].write("x.txt", "edited", test::nowMs() - 10 * kMinute);
    ASSERT_TRUE(QFile::remove(g[1].path("x.txt")));
    g.sync(1);
    if (!deletionLater) g[0].write("x.txt", "edited");
    ASSERT_TRUE(g.syncUntilQuiet());
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(g[i].key());
      if (deletionLater) {
        EXPECT_TRUE(g[i].tree().empty());
      } else {
        EXPECT_EQ(g[i].read("x.txt"), "edited");
        EXPECT_EQ(g[i].tree().size(), 1u);
      }
    }
    if (deletionLater) {
      EXPECT_TRUE(g[0].inTrash("edited"));
    }
    EXPECT_EQ(g.conflicts(), 0);
  }
}

// A new conflict copy never replaces an older one of the same name.
TEST(IndexedSync, OlderConflictCopyIsNeverOverwritten) {
  SyncGroup g({"d1", "d2"});
  g[0].write("report.txt", "original", test::nowMs() - 60 * kMinute);
  g[0].write("report.sync-conflict-d1.txt", "an older conflict");
  ASSERT_TRUE(g.syncUntilQuiet());
  g[0].write("report.txt", "edited on d1", test::nowMs() - 20 * kMinute);
  g[1].write("report.txt", "edited on d2", test::nowMs() - 10 * kMinute);
  ASSERT_TRUE(g.syncUntilQuiet());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(g[i].key());
    EXPECT_EQ(g[i].read("report.txt"), "edited on d2");
    EXPECT_EQ(g[i].read("report.sync-conflict-d1.txt"), "an older conflict");
    EXPECT_EQ(g[i].read("report.sync-conflict-d1-2.txt"), "edited on d1");
  }
}

// A folder the other side deleted goes only when nothing but ignored items
// is left in it, and those are never destroyed: into the trash when it keeps
// things, else the folder stays.
TEST(IndexedSync, IgnoredFilesUnderADeletedFolderSurvive) {
  for (const int trashDays : {30, 0}) {
    SCOPED_TRACE(trashDays);
    SyncGroup g({"d1", "d2"}, trashDays);
    g[0].write("proj/x.txt", "tracked");
    ASSERT_TRUE(g.syncUntilQuiet());
    g[0].write(".stignore", "*.o\n");
    g[0].write("proj/build.o", "object code");
    g[0].write("proj/.cache", "hidden");
    g.sync(0);
    ASSERT_TRUE(QDir(g[1].path("proj")).removeRecursively());
    g.sync(1);

    const IndexedSyncResult r = g.sync(0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(g[0].exists("proj/x.txt"));
    if (trashDays > 0) {
      EXPECT_FALSE(g[0].exists("proj"));
      EXPECT_TRUE(g[0].inTrash("object code"));
      EXPECT_TRUE(g[0].inTrash("hidden"));
      EXPECT_TRUE(g[0].inTrash("tracked"));
    } else {
      EXPECT_EQ(g[0].read("proj/build.o"), "object code");
      EXPECT_EQ(g[0].read("proj/.cache"), "hidden");
    }
    // Nothing comes back to d2 either way.
    g.sync(1);
    EXPECT_FALSE(g[1].exists("proj"));
  }
}

// A folder deleted on the other side that still holds a file made here stays.
TEST(IndexedSync, DeletedFolderWithALocalFileStays) {
  SyncGroup g({"d1", "d2"});
  g[0].write("shared/a.txt", "a", test::nowMs() - 60 * kMinute);
  ASSERT_TRUE(g.syncUntilQuiet());
  ASSERT_TRUE(QDir(g[1].path("shared")).removeRecursively());
  g.sync(1);
  g[0].write("shared/mine.txt", "made here after the deletion");
  const IndexedSyncResult r = g.sync(0);
  EXPECT_EQ(r.failed, 0);
  EXPECT_FALSE(g[0].exists("shared/a.txt"));
  EXPECT_EQ(g[0].read("shared/mine.txt"), "made here after the deletion");
  ASSERT_TRUE(g.syncUntilQuiet());
  EXPECT_EQ(g[1].read("shared/mine.txt"), "made here after the deletion");
}

// Names the account's Windows devices cannot store or keep apart stay where
// they are, travel nowhere and are named in a status line of each pass that
// meets them; the rest of the folder syncs as usual.
TEST(IndexedSync, NamesOtherDevicesCannotStoreStayAndAreReported) {
  SyncGroup g({"d1", "d2"});
  const std::string notUtf8 = "bad\xff\xfename.txt";
  struct Case {
    int device;
    QString name;        // as written on that device
    std::string shown;   // the path the status line names
    std::string reason;  // a part of its reason
  };
  const std::vector<Case> cases = {
      {0, "what?.txt", "what?.txt", "\"?\""},
      {0, "a*b.txt", "a*b.txt", "\"*\""},
      {0, "say \"hi\".txt", "say \"hi\".txt", "\"\"\""},
      {0, "x<y>z|w.txt", "x<y>z|w.txt", "\"<\""},
      {0, QString::fromUtf8("invoice\xE2\x80\xAEgpj.exe"), "invoice\xE2\x80\xAEgpj.exe", "right-to-left override"},
      // What a name that is no UTF-8 becomes in an index it reaches.
      {0, QString::fromUtf8("bad\xEF\xBF\xBDname.txt"), "bad\xEF\xBF\xBDname.txt", "not valid UTF-8"},
      // Twins: the same name in another letter case or Unicode form, each
      // side on another device, and a folder in two spellings.
      {0, "Report.txt", "Report.txt", "\"Report.txt\" differs from \"report.txt\""},
      {1, "report.txt", "report.txt", "\"report.txt\" differs from \"Report.txt\""},
      {0, QString::fromUtf8("caf\xC3\xA9.txt"), "caf\xC3\xA9.txt", "letter case or Unicode form"},
      {1, QString::fromUtf8("cafe\xCC\x81.txt"), "cafe\xCC\x81.txt", "letter case or Unicode form"},
      {0, "Docs/one.txt", "Docs/one.txt", "\"Docs\" differs from \"docs\""},
      {1, "docs/two.txt", "docs/two.txt", "\"docs\" differs from \"Docs\""},
  };
  for (const Case& c : cases) g[c.device].write(c.name, c.name.toUtf8());
  // Bytes that are no UTF-8 cannot go through QString. The scan leaves
  // such a name out of the index: it stays, travels nowhere, and is named.
  {
    const std::string raw = (g[0].root().toStdString() + "/" + notUtf8);
    FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("raw", f);
    std::fclose(f);
  }
  g[0].write("plain.txt", "plain");

  std::vector<std::string> lines[2];
  for (int round = 0; round < 2; ++round) {
    for (int i : {0, 1}) {
      const IndexedSyncResult r = g.sync(i);
      EXPECT_EQ(r.failed, 0) << (r.errors.empty() ? "" : r.errors.front());
      lines[i] = r.errors;
    }
  }
  EXPECT_EQ(g[1].read("plain.txt"), "plain");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const int other = 1 - c.device;
    EXPECT_EQ(g[c.device].read(c.name), c.name.toUtf8());
    EXPECT_FALSE(g[other].exists(c.name));
    // Both devices meet the name (in their own folder or the other's index)
    // and say so.
    for (int i : {0, 1}) {
      EXPECT_TRUE(std::any_of(lines[i].begin(), lines[i].end(),
                              [&](const std::string& l) {
                                return l.starts_with(c.shown + ": ") && l.find(c.reason) != std::string::npos &&
                                       l.ends_with("kept on this device, not synced");
                              }))
          << g[i].key() << " has no line for it";
    }
  }
  EXPECT_TRUE(std::filesystem::exists(g[0].root().toStdString() + "/" + notUtf8));
  // That file is named too, as far as it can be shown.
  EXPECT_TRUE(std::any_of(lines[0].begin(), lines[0].end(), [](const std::string& l) {
    return l ==
           "bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt: the name is not valid UTF-8 (shown with U+FFFD); kept on "
           "this device, not synced";
  }));
  // plain.txt and d2's own three files, nothing else.
  EXPECT_EQ(g[1].tree().size(), 4u);
}

TEST(IndexedSync, JoinPendingKeepsFilesTheAccountDeleted) {
  for (const bool joinPending : {true, false}) {
    SCOPED_TRACE(joinPending);
    SyncGroup g({"d1", "d2"});
    g[0].write("keep.txt", "mine", test::nowMs() - 60 * kMinute);
    ASSERT_TRUE(g.syncUntilQuiet());
    ASSERT_TRUE(QFile::remove(g[1].path("keep.txt")));
    g.sync(1);
    g.sync(0, joinPending);
    EXPECT_EQ(g[0].exists("keep.txt"), joinPending);
    g.sync(1);
    EXPECT_EQ(g[1].exists("keep.txt"), joinPending);
    if (!joinPending) {
      EXPECT_TRUE(g[0].inTrash("mine"));
    }
  }
}

// A peer's new file inside a folder deleted here after the file was last
// written is not fetched: the deletion wins and the peer takes it over.
TEST(IndexedSync, NewFileInAFolderDeletedHereLaterIsNotFetched) {
  SyncGroup g({"d1", "d2"});
  g[0].write("old/a.txt", "a", test::nowMs() - 120 * kMinute);
  ASSERT_TRUE(g.syncUntilQuiet());
  g[1].write("old/late.txt", "late", test::nowMs() - 60 * kMinute);
  g.sync(1);  // d2 records its new file
  ASSERT_TRUE(QDir(g[0].path("old")).removeRecursively());

  const IndexedSyncResult r = g.sync(0);
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_FALSE(g[0].exists("old"));
  ASSERT_TRUE(g.syncUntilQuiet());
  EXPECT_FALSE(g[1].exists("old"));
  EXPECT_TRUE(g[1].inTrash("late"));
}

// Conflict copies age by when they were made here, not by their own time
// stamp: a copy that kept an old edit's time survives its first passes.
TEST(IndexedSync, ConflictCopiesAgeByWhenTheyWereMade) {
  SyncGroup g({"d1", "d2"});
  const std::int64_t longAgo = test::nowMs() - 60LL * 24 * 60 * kMinute;
  g[0].write("old.sync-conflict-d2.txt", "kept an old time", longAgo);
  g[0].write("plain.txt", "old but no conflict copy", longAgo);
  g[0].write(".stignore", "private*\n");
  g[0].write("private.sync-conflict-d2.txt", "ignored, never the sync's to remove");
  g.sync(0);
  EXPECT_TRUE(g[0].exists("old.sync-conflict-d2.txt"));

  ManualClock later(test::nowMs() + 31LL * 24 * 60 * kMinute);
  IndexedSyncService::Options options;
  options.clock = &later;
  g[0].syncWith(g.othersOf(0), false, options);
  EXPECT_FALSE(g[0].exists("old.sync-conflict-d2.txt"));
  EXPECT_TRUE(g[0].inTrash("kept an old time"));
  EXPECT_TRUE(g[0].exists("plain.txt"));
  EXPECT_TRUE(g[0].exists("private.sync-conflict-d2.txt"));
}

// A root that is gone (an unplugged drive) ends the pass before anything is
// written: the peers' files are not poured into a fresh folder in its place.
TEST(IndexedSync, MissingRootEndsThePass) {
  SyncGroup g({"d1", "d2"});
  g[1].write("a.txt", "a");
  ASSERT_TRUE(QDir(g[0].root()).removeRecursively());
  EXPECT_THROW(g.sync(0), std::runtime_error);
  EXPECT_FALSE(QFileInfo::exists(g[0].root()));
}

// A peer running as a process of its own (the harness with its own device
// key and a scanned index) is pulled from like any other.
TEST(IndexedSync, PullsFromTheFileServerHarness) {
  auto peer = test::startOwnServer(test::kSyncUser, test::kSyncPassword, [] {
    test::OwnServerOptions o;
    o.device = "d7";
    o.scan = true;
    o.prepare = [](const QString& root) {
      test::writeBytes(root + "/one.txt", "one");
      test::writeBytes(root + "/deep/er/two.bin", QByteArray(70'000, 't'));
      test::writeBytes(root + "/пробел и ё.txt", "three");
    };
    return o;
  }());
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();

  SyncGroup g({"d1"});
  auto client = std::make_shared<WebDavDavClient>(test::kSyncUser, test::kSyncPassword, true, false);
  const auto index = test::waitFor(client->fetchIndex(peer->url(), {}, {}));
  ASSERT_TRUE(index);
  client->setTransferEncryption(index->enc);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  IndexedSyncService::Options options;
  options.hashes = g.hashes().get();
  IndexedSyncService service(false, g[0].index(), g[0].trash(), options);
  std::vector<GlobalPeer> peers{GlobalPeer{"d7", *index, client, peer->url()}};
  const IndexedSyncResult r = test::waitFor(service.syncGlobal(
      g[0].root(), [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); },
      std::move(peers)));
  EXPECT_EQ(r.downloaded, 3);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(g[0].tree(), test::treeOf(peer->root()));
  ASSERT_FALSE(progress.empty());
  const std::pair<std::int64_t, std::int64_t> all{70'008, 70'008};
  EXPECT_EQ(progress.back(), all);
}

}  // namespace
}  // namespace ql
