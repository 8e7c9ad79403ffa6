/*
 * Checks how FolderIndex turns the state of a real folder into records, and how records from peers
 * mix with that. A typical test creates files below the root, scans, changes the disk or the fake
 * clock, scans again, and compares records, version vectors and the index's own version. A scan
 * walks the tree, hashes files through the hash cache and then updates the records; several tests
 * replace the walk or the hasher to force errors, delays or a certain order. The closing tests
 * call the record operations directly, without depending on a walk.
 */
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/folder_walk.h"
#include "tests/app/core/fileindex/scan_fixture.h"
#include "tests/support/eventually.h"

#include <QCryptographicHash>

#include <atomic>
#include <future>
#include <thread>

namespace ql {
namespace {

using test::waitFor;

std::string sha256(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

class FolderScanTest : public test::ScanFixture {};

// The return value of scan() tells whether anything changed. Parent folders get records of their
// own, so two files and one empty folder make five records, yet the index version moves by just
// one.
TEST_F(FolderScanTest, RecordsFilesAndFoldersWithTheirVersions) {
  file("a/b/c.txt", "hello");
  file("top.txt", "top");
  folder("empty");
  auto index = scanIndex();
  EXPECT_TRUE(scan(*index));
  EXPECT_EQ(livePaths(*index), (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "empty", "top.txt"}));
  const IndexEntry* c = index->find("a/b/c.txt");
  EXPECT_EQ(c->size, 5);
  EXPECT_EQ(c->hash, sha256("hello"));
  EXPECT_EQ(c->mtimeMs, statPath(abs("a/b/c.txt"), true)->mtimeMs);
  // A new file: only this device's key, at the clock's time.
  EXPECT_EQ(c->version, VersionVector({{"d1", clock.nowMs()}}));
  // A new folder: the empty vector.
  EXPECT_TRUE(index->find("a")->isDir);
  EXPECT_TRUE(index->find("a")->version.empty());
  EXPECT_EQ(index->version(), 1) << "one scan, one change batch";

  // Nothing changed: no change reported, no new batch.
  clock.advance(1000);
  EXPECT_FALSE(scan(*index));
  EXPECT_EQ(index->version(), 1);
}

// The files of a scan are hashed together, several at once, off the event
// loop; the records still come in walk order, whatever order the hashes
// finish in.
TEST_F(FolderScanTest, FilesAreHashedTogetherAndRecordedInWalkOrder) {
  for (int i = 0; i < 12; ++i)
    file("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "c" + std::to_string(i));
  std::vector<std::string> walkOrder;
  std::string firstFile;
  // The expected order comes from a separate walk made before the scan. The substr cuts the root
  // and the slash after it, leaving the relative paths that the index uses.
  for (const auto& item : walkTree(rootDir).items) {
    walkOrder.push_back(item.path.substr(rootDir.size() + 1));
    if (!item.isDir && firstFile.empty()) firstFile = item.path;
  }
  // The walk's first file is read last: its read waits for all the others.
  auto othersRead = std::make_shared<std::atomic<int>>(0);
  // The hasher captures by value, so shared pointers are what let its copies on the worker threads
  // and this test see the same counters. The start value -1 differs from any real count and shows
  // that the first file was never read.
  auto othersWhenFirstRead = std::make_shared<std::atomic<int>>(-1);
  auto onLoop = std::make_shared<std::atomic<bool>>(false);
  const auto loopThread = std::this_thread::get_id();
  FileHashCache::Options o;
  o.supportDir = supportDir;
  o.timers = &timers;
  // One worker is held by the first file while the others read the remaining 11. With a single
  // worker the wait would run out after 10 seconds and the count would stay below 11.
  o.threads = 4;
  o.hasher = [=](const std::string& path) {
    if (std::this_thread::get_id() == loopThread) *onLoop = true;
    if (path == firstFile) {
      test::Eventually([&] { return othersRead->load() == 11; }, std::chrono::seconds(10));
      *othersWhenFirstRead = othersRead->load();
    }
    auto hash = FileHashCache::hashFile(path);
    // Counted after the hash is done, so 11 means that the other files were read completely, not
    // merely started.
    if (path != firstFile) ++*othersRead;
    return hash;
  };
  // The cache is replaced before this test creates an index, so no index is left holding a pointer
  // to the destroyed one.
  hashes = std::make_unique<FileHashCache>(o);
  auto index = scanIndex();
  EXPECT_TRUE(scan(*index));
  EXPECT_EQ(othersWhenFirstRead->load(), 11) << "the files were not read together";
  EXPECT_FALSE(onLoop->load()) << "a file was read on the event loop";
  std::vector<std::string> recorded;
  for (const auto& e : index->entries()) recorded.push_back(e.path);
  // The first file finished last, so records added as their hashes arrive would put it at the end.
  // Folders are in both lists, which makes 15 entries: three folders and 12 files.
  EXPECT_EQ(recorded, walkOrder);
  for (int i = 0; i < 12; ++i) {
    const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
    EXPECT_EQ(index->find(rel)->hash, sha256("c" + std::to_string(i))) << rel;
  }
}

TEST_F(FolderScanTest, TouchedFileKeepsItsVersionAndChangedFileIsBumped) {
  file("doc.txt", "same");
  auto index = scanIndex();
  scan(*index);
  // Copied rather than held as a pointer, because the later scans update the record and the test
  // needs the old values.
  const IndexEntry before = *index->find("doc.txt");

  // New time stamp, same content.
  const std::int64_t later = before.mtimeMs + 5000;
  ASSERT_TRUE(setMtimeMs(abs("doc.txt"), later));
  clock.advance(10'000);
  // A new time stamp alone counts as a change, because the record's time is updated and the index
  // version goes to 2. The version vector stays, so peers do not see a new version of the file.
  EXPECT_TRUE(scan(*index));
  const IndexEntry touched = *index->find("doc.txt");
  EXPECT_EQ(touched.mtimeMs, later);
  EXPECT_EQ(touched.version, before.version);
  EXPECT_EQ(touched.hash, before.hash);
  EXPECT_EQ(index->version(), 2);

  // New content: new hash, this device's counter moves on.
  file("doc.txt", "different");
  clock.advance(10'000);
  EXPECT_TRUE(scan(*index));
  const IndexEntry changed = *index->find("doc.txt");
  EXPECT_EQ(changed.hash, sha256("different"));
  EXPECT_EQ(changed.version.compareTo(before.version), VvOrder::newer);
  EXPECT_EQ(changed.version["d1"], clock.nowMs());
}

TEST_F(FolderScanTest, VanishedPathsBecomeTombstonesAndComeBackAsNewVersions) {
  file("keep.txt");
  file("gone.txt", "bytes");
  folder("dir");
  auto index = scanIndex();
  scan(*index);
  // The tombstone is expected to keep the size and hash of this last live state, so it is copied
  // before the file goes.
  const IndexEntry was = *index->find("gone.txt");
  remove("gone.txt");
  remove("dir");
  // This device's counter is taken from the clock. Moving it on gives the tombstone a later d1
  // value than the live record had, and the same step below does so for the returning file.
  clock.advance(1000);
  EXPECT_TRUE(scan(*index));
  const IndexEntry tomb = *index->find("gone.txt");
  EXPECT_TRUE(tomb.deleted);
  EXPECT_EQ(tomb.deletedAtMs, clock.nowMs());
  EXPECT_EQ(tomb.size, was.size);
  EXPECT_EQ(tomb.hash, was.hash);
  EXPECT_EQ(tomb.version.compareTo(was.version), VvOrder::newer);
  EXPECT_TRUE(index->find("dir")->deleted);
  EXPECT_TRUE(index->find("dir")->isDir);
  EXPECT_FALSE(index->find("keep.txt")->deleted);

  // The file returns: a live record whose vector continues the tombstone's.
  file("gone.txt", "bytes again");
  clock.advance(1000);
  EXPECT_TRUE(scan(*index));
  EXPECT_FALSE(index->find("gone.txt")->deleted);
  EXPECT_EQ(index->find("gone.txt")->version.compareTo(tomb.version), VvOrder::newer);
}

// The guard needs both few paths seen and many vanished: fewer than 10 still there and more than
// 100 gone. With 105 files, removing 100 leaves 5 seen but is not more than 100, so 100 tombstones
// are written; removing 101 trips the guard and writes none.
TEST_F(FolderScanTest, MassVanishGuardTable) {
  struct Case {
    int files;
    int removed;
    bool guarded;  // no tombstones, contents flagged as vanished
  };
  const Case cases[] = {
      {200, 150, false},                     // 50 still seen: not fewer than 10
      {200, 200, true},  {105, 100, false},  // 100 is not more than 100
      {105, 101, true},                      // 4 seen
      {300, 295, true},                      // 5 seen, 295 vanished, more than half
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.removed) + " of " + std::to_string(c.files));
    std::filesystem::remove_all(rootDir);
    std::filesystem::create_directories(rootDir);
    // Without this, an index could start from the records of the previous case, and its leftover
    // paths would count as vanished too.
    QFile::remove(indexFile());
    for (int i = 0; i < c.files; ++i) file("f" + std::to_string(i) + ".txt", std::to_string(i));
    auto index = scanIndex();
    scan(*index);
    for (int i = 0; i < c.removed; ++i) remove("f" + std::to_string(i) + ".txt");
    clock.advance(1000);
    const bool changed = scan(*index);
    const bool guarded = c.guarded;
    EXPECT_EQ(index->contentsVanished(), guarded);
    EXPECT_EQ(tombstones(*index), guarded ? 0u : static_cast<std::size_t>(c.removed));
    // A guarded scan leaves the records as they were and so reports no change, even though the
    // flag was set.
    EXPECT_EQ(changed, !guarded);
  }
}

TEST_F(FolderScanTest, VanishedFlagClearsWhenTheFolderIsNormalAgain) {
  for (int i = 0; i < 150; ++i) file("f" + std::to_string(i), "x");
  auto index = scanIndex();
  scan(*index);
  // The new empty root makes 0 files seen and 150 vanished, which trips the guard. The real
  // contents wait beside it and are moved back later with their times unchanged.
  std::filesystem::rename(rootDir, rootDir + "-away");
  std::filesystem::create_directories(rootDir);
  scan(*index);
  ASSERT_TRUE(index->contentsVanished());
  // The root folder itself gone: nothing recorded, the flag kept.
  std::filesystem::remove(rootDir);
  EXPECT_FALSE(scan(*index));
  EXPECT_TRUE(index->contentsVanished());
  std::filesystem::rename(rootDir + "-away", rootDir);
  scan(*index);
  // The flag goes away with the first scan that finds the files again. As no tombstones were
  // written in between, the 150 records simply continue.
  EXPECT_FALSE(index->contentsVanished());
  EXPECT_EQ(tombstones(*index), 0u);
}

TEST_F(FolderScanTest, UnlistableFolderWritesNoTombstonesAndOneNote) {
  file("readable/a.txt");
  file("locked/b.txt");
  file("other.txt");
  // The walk as it goes when "locked" cannot be listed (root may read any
  // folder, so the refusal is made here).
  auto index = scanIndex([&](FolderIndex::Options& o) {
    o.walk = [locked = abs("locked")](const std::string& root) {
      WalkResult r = walkTree(root);
      // The slash after the folder name matters: "locked" itself stays in the walk and only what
      // lies below it is missing, as with a folder that can be seen but not listed.
      std::erase_if(r.items, [&](const WalkItem& i) { return i.path.rfind(locked + "/", 0) == 0; });
      r.failed = true;
      r.firstError = std::make_error_code(std::errc::permission_denied);
      r.firstErrorText = locked + ": Permission denied";
      return r;
    };
  });
  // The first pass records what it could see.
  scan(*index);
  ASSERT_NE(index->find("other.txt"), nullptr);
  EXPECT_EQ(index->find("locked/b.txt"), nullptr);
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].first, "FolderIndex.scan");
  // The text is compared word for word, with the root and the walk's first error inside it, so a
  // change of wording has to be made here as well.
  EXPECT_EQ(notes.notes[0].second,
            "Обход папки оборвался ошибкой чтения каталога, удаления в этом проходе не рассылаем: " + rootDir + " (" +
                abs("locked") + ": Permission denied)");
  // A file that really vanished is not tombstoned while the walk is partial.
  remove("other.txt");
  scan(*index);
  // In a partial walk a missing path may only be unread, so the record stays live although the
  // file is really gone. A tombstone here would tell peers to delete.
  EXPECT_FALSE(index->find("other.txt")->deleted);
  EXPECT_TRUE(index->walkFailed());
  EXPECT_EQ(notes.notes.size(), 2u) << "one note per scan";
}

TEST_F(FolderScanTest, DescriptorExhaustionIsNotedAsSuch) {
  file("a.txt");
  auto index = scanIndex([&](FolderIndex::Options& o) {
    o.walk = [](const std::string& root) {
      WalkResult r = walkTree(root);
      r.failed = true;
      // This error code alone separates the test from the one above: it sends the note to the
      // exhaustion list and leaves the ordinary notes empty.
      r.firstError = std::make_error_code(std::errc::too_many_files_open);
      r.firstErrorText = root + ": Too many open files";
      return r;
    };
  });
  scan(*index);
  EXPECT_TRUE(notes.notes.empty());
  ASSERT_EQ(notes.exhaustion.size(), 1u);
  EXPECT_EQ(notes.exhaustion[0].first, "FolderIndex.scan");
}

TEST_F(FolderScanTest, FutureTimeStampIsRecordedAsNowAndDoesNotChangeAgain) {
  file("future.txt", "abc");
  // 86,400,000 ms is one day, so the file's time stays ahead of the clock throughout the test,
  // also after the hour that passes below.
  ASSERT_TRUE(setMtimeMs(abs("future.txt"), clock.nowMs() + 86'400'000));
  auto index = scanIndex();
  scan(*index);
  const std::int64_t firstNow = clock.nowMs();
  EXPECT_EQ(index->find("future.txt")->mtimeMs, firstNow);
  // Later scans, still before the file's time: the smaller of record and now.
  clock.advance(3'600'000);
  // Clamping the file's time to the new now would give a value one hour above the record and
  // report a change at every scan. Comparing with the smaller of record and now keeps the first
  // value.
  EXPECT_FALSE(scan(*index));
  EXPECT_EQ(index->find("future.txt")->mtimeMs, firstNow);
  // A size change is a change, recorded at the current time.
  file("future.txt", "abcd");
  // Writing the file gave it a fresh time stamp, so the future one is set again. The size going
  // from 3 to 4 is then what marks the change.
  ASSERT_TRUE(setMtimeMs(abs("future.txt"), clock.nowMs() + 86'400'000));
  EXPECT_TRUE(scan(*index));
  EXPECT_EQ(index->find("future.txt")->mtimeMs, clock.nowMs());
}

TEST_F(FolderScanTest, LinksStayInsideTheRootAndCyclesAreWalkedOnce) {
  file("a/inner.txt");
  // A link to a folder that is already on the current path is recorded as a folder but not
  // entered, so "a/loop" has no children. "alias" leads to the same folder from outside it and is
  // entered, which gives "alias/inner.txt" and "alias/loop". Being visited before is therefore no
  // reason to skip a folder; being its own ancestor is.
  std::filesystem::create_directory_symlink(abs("a"), abs("a/loop"));    // an ancestor
  std::filesystem::create_directory_symlink(abs("a"), abs("alias"));     // a second way in
  std::filesystem::create_symlink(abs("a/inner.txt"), abs("filelink"));  // a file inside
  QTemporaryDir outside;
  // The temporary stream is destroyed at the end of the statement, which closes the file with its
  // text written before the scan starts.
  std::ofstream(outside.filePath("secret.txt").toStdString()) << "outside";
  std::filesystem::create_directory_symlink(outside.path().toStdString(), abs("out"));
  std::filesystem::create_symlink(outside.filePath("secret.txt").toStdString(), abs("secret-link.txt"));
  std::filesystem::create_symlink(abs("nowhere"), abs("dangling"));
  auto index = scanIndex();
  scan(*index);
  // The two links that lead out of the root and the dangling one leave no record at all, not even
  // under the link's own name.
  EXPECT_EQ(livePaths(*index), (std::vector<std::string>{"a", "a/inner.txt", "a/loop", "alias", "alias/inner.txt",
                                                         "alias/loop", "filelink"}));
  EXPECT_TRUE(index->find("a/loop")->isDir);
}

TEST_F(FolderScanTest, ScansOfOneIndexDoNotOverlap) {
  file("a.txt");
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> walks{0};
  std::promise<void> release;
  // A shared future lets both walks wait on the same signal: one set_value releases the first walk
  // and lets the second pass straight through.
  std::shared_future<void> released = release.get_future().share();
  auto index = scanIndex([&](FolderIndex::Options& o) {
    o.walk = [&, released](const std::string& root) {
      const int now = ++running;
      most = std::max(most.load(), now);
      ++walks;
      released.wait();
      WalkResult r = walkTree(root);
      --running;
      return r;
    };
  });
  auto first = index->scan();
  // Asked for while the first scan is still open. It must run afterwards as a scan of its own, not
  // be merged into the first, which is why two walks are expected at the end.
  auto second = index->scan();
  // The event loop has to keep turning here so that the scan can get as far as starting its walk.
  // One walk begun and held is the state that the next steps need.
  ASSERT_TRUE(test::Eventually([&] {
    QCoreApplication::processEvents();
    return walks.load() == 1;
  }));
  // While the first scan waits on its walk, the sync records a file the walk
  // did not see: the scan must not make it a tombstone.
  file("fresh.txt", "from a peer");
  IndexEntry peer;
  peer.hash = sha256("from a peer");
  peer.version = VersionVector({{"d9", 42}});
  // The peer's entry carries just the hash and the vector; the stat of the file on disk is passed
  // beside it. With both recorded, the second scan finds nothing new and leaves the vector at
  // d9:42, without a d1 key.
  index->applyRemoteStat("fresh.txt", peer, *statPath(abs("fresh.txt"), true));
  // Has to come before the waits below, since both walks block until it is called.
  release.set_value();
  waitFor(std::move(first));
  waitFor(std::move(second));
  EXPECT_EQ(walks.load(), 2);
  EXPECT_EQ(most.load(), 1) << "two walks at once";
  EXPECT_FALSE(index->find("fresh.txt")->deleted);
  EXPECT_EQ(index->find("fresh.txt")->version, peer.version) << "the second scan saw the same file";
}

TEST_F(FolderScanTest, IgnoreRuleChangesTakeEffectAtTheNextScan) {
  file("a.tmp");
  file("x/b.tmp");
  file("keep.txt");
  file("Корзина/trashed~20250101-000000.txt");
  file(".hidden");
  file("half.part");
  file("#notes/n.txt");
  file("docs/#notes/nested.txt");
  auto index = scanIndex();
  scan(*index);
  // Even without a rule file some names are left out: the hidden file, the ".part" file and the
  // "Корзина" folder. "#notes" is recorded at the top level but not inside "docs", whose own
  // record remains.
  EXPECT_EQ(livePaths(*index),
            (std::vector<std::string>{"#notes", "#notes/n.txt", "a.tmp", "docs", "keep.txt", "x", "x/b.tmp"}));
  // A rule that matches indexed files: their records leave, no tombstones.
  file(".stignore", "*.tmp\n");
  // The two versions of the rule file get clearly different times in the past: 5000 ms before the
  // start time here, and 3000 ms before it below, as the clock has moved by 1000. The change then
  // shows in the time stamp even if both writes happen within the same moment.
  ASSERT_TRUE(setMtimeMs(abs(".stignore"), clock.nowMs() - 5000));
  clock.advance(1000);
  EXPECT_TRUE(scan(*index));
  EXPECT_EQ(index->find("a.tmp"), nullptr);
  EXPECT_EQ(index->find("x/b.tmp"), nullptr);
  EXPECT_EQ(tombstones(*index), 0u);
  // The answer comes from the rules alone; no such file exists. The pattern has no slash and
  // matches at any depth.
  EXPECT_TRUE(index->isIgnoredPath("y/c.tmp"));
  // The rule goes: they are new records again.
  file(".stignore", "# nothing\n");
  ASSERT_TRUE(setMtimeMs(abs(".stignore"), clock.nowMs() - 4000));
  clock.advance(1000);
  EXPECT_TRUE(scan(*index));
  ASSERT_NE(index->find("x/b.tmp"), nullptr);
  EXPECT_FALSE(index->find("x/b.tmp")->deleted);
  EXPECT_FALSE(index->isIgnoredPath("y/c.tmp"));
}

TEST_F(FolderScanTest, TombstoneLivesThirtyDaysToTheMillisecond) {
  auto index = scanIndex();
  index->seedTombstone("old.txt");
  index->seedTombstone("older.txt");
  ASSERT_TRUE(index->find("old.txt")->deleted);
  // Taken after the first two seeds. Seeding "young.txt" counts as one more batch, which is the +
  // 1 expected after the first cleanup.
  const std::int64_t v = index->version();
  clock.advance(1);
  index->seedTombstone("young.txt");
  // With seeds at time 0 and lifetime L, the clock now stands at L: the two old tombstones are
  // exactly L old and "young.txt" is L - 1.
  clock.advance(FolderIndex::kTombstoneLifetimeMs - 1);
  index->gcTombstones();
  EXPECT_NE(index->find("old.txt"), nullptr) << "exactly 30 days old survives";
  EXPECT_EQ(index->version(), v + 1) << "nothing removed, no change batch";
  // At L + 1 the two old ones are past the limit and go, while "young.txt" is now exactly L old
  // and stays.
  clock.advance(1);
  index->gcTombstones();
  EXPECT_EQ(index->find("old.txt"), nullptr);
  EXPECT_EQ(index->find("older.txt"), nullptr);
  EXPECT_NE(index->find("young.txt"), nullptr);
  EXPECT_EQ(index->version(), v + 2) << "one batch for both removals";
}

TEST_F(FolderScanTest, RecordOperationsTable) {
  auto index = scanIndex();
  const VersionVector a5({{"a", 5}});
  const VersionVector b7({{"b", 7}});
  IndexEntry live;
  live.path = "live.txt";
  live.size = 3;
  live.hash = "h";
  live.version = a5;
  index->put(live);
  // A copy of the live record, so it starts with the vector a:5 as well. That makes it visible
  // below which operations leave a tombstone's vector alone and which merge into it.
  IndexEntry tomb = live;
  tomb.path = "tomb.txt";
  tomb.deleted = true;
  tomb.deletedAtMs = 5;
  index->put(tomb);

  // seedTombstone leaves known paths alone and marks new ones.
  index->seedTombstone("live.txt");
  EXPECT_FALSE(index->find("live.txt")->deleted);
  index->seedTombstone("new-dir", true);
  EXPECT_TRUE(index->find("new-dir")->deleted);
  EXPECT_TRUE(index->find("new-dir")->isDir);
  EXPECT_EQ(index->find("new-dir")->version, VersionVector({{"d1", clock.nowMs()}}));

  // reintroduce: merged and bumped on a live record, nothing on a tombstone.
  index->reintroduce("live.txt", b7);
  EXPECT_EQ(index->find("live.txt")->version, VersionVector({{"a", 5}, {"b", 7}, {"d1", clock.nowMs()}}));
  index->reintroduce("tomb.txt", b7);
  EXPECT_EQ(index->find("tomb.txt")->version, a5);
  index->reintroduce("missing", b7);
  EXPECT_EQ(index->find("missing"), nullptr);

  // mergeVersion: merged, not bumped, tombstones included.
  index->mergeVersion("tomb.txt", b7);
  EXPECT_EQ(index->find("tomb.txt")->version, VersionVector({{"a", 5}, {"b", 7}}));
  EXPECT_TRUE(index->find("tomb.txt")->deleted);
  index->mergeVersion("missing", b7);
  EXPECT_EQ(index->find("missing"), nullptr);

  // applyRemoteDelete: the peer's vector as it is, this device's clock.
  index->applyRemoteDelete("live.txt", b7, "ph");
  const IndexEntry* del = index->find("live.txt");
  EXPECT_TRUE(del->deleted);
  EXPECT_EQ(del->version, b7);
  EXPECT_EQ(del->hash, "ph");
  EXPECT_EQ(del->size, 0);
  EXPECT_EQ(del->deletedAtMs, clock.nowMs());
}

TEST_F(FolderScanTest, FileFromAPeerIsNotSeenAsAChangeByTheNextScan) {
  auto index = scanIndex();
  scan(*index);
  file("peer.txt", "peer data");
  IndexEntry peer;
  peer.path = "peer.txt";
  // A day in the past, clearly different from the time the file got when it was just written.
  peer.mtimeMs = clock.nowMs() - 86'400'000;
  peer.hash = sha256("peer data");
  peer.version = VersionVector({{"d2", 99}});
  waitFor(index->applyRemoteAsync("peer.txt", peer, abs("peer.txt")));
  const IndexEntry got = *index->find("peer.txt");
  EXPECT_EQ(got.mtimeMs, peer.mtimeMs);
  // The peer's time is set on the file itself, not only in the record. If the two differed, the
  // next scan would take the file as touched and report a change.
  EXPECT_EQ(statPath(abs("peer.txt"), true)->mtimeMs, peer.mtimeMs);
  EXPECT_EQ(got.version, peer.version);
  EXPECT_FALSE(scan(*index));
  EXPECT_EQ(index->find("peer.txt")->version, peer.version);
  // A file that is not there fails the call.
  EXPECT_THROW(test::waitFor(index->applyRemoteAsync("nope", peer, abs("nope"))), std::system_error);
}

TEST(RelOfTest, Table) {
  // The root is given with a trailing slash and must behave as if it had none. relOf is tried on
  // plain strings here, so the test needs no fixture and no such folder.
  FolderIndex index("d1", "/data/root/");
  struct Case {
    const char* path;
    std::optional<std::string> rel;
  };
  // The root itself has no relative path, with or without a slash at its end. "/data/rootX/a"
  // starts with the same letters but lies outside, so a bare prefix test would be wrong. A doubled
  // slash after the root is dropped, and a backslash is kept as an ordinary character of the name.
  const Case cases[] = {
      {"/data/root/a/b.txt", "a/b.txt"}, {"/data/root//a", "a"},          {"/data/root", std::nullopt},
      {"/data/root/", std::nullopt},     {"/data/rootX/a", std::nullopt}, {"/data/other/a", std::nullopt},
      {"/data/root/a\\b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(index.relOf(c.path), c.rel) << c.path;
}

}  // namespace
}  // namespace ql
