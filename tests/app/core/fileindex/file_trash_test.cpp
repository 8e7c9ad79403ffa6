/*
 * Checks the trash end to end on real files under a temporary root: how a deleted item is renamed,
 * moved into "Корзина", restored, aged out and emptied. A moved item keeps its relative folder and
 * gets a stamp from the fixture's clock, so the tests work out the expected path from that same
 * clock instead of listing the folder. Restoring reverses the naming and refuses a place that is
 * taken. The moves run through a plain rename or through an injected one that fails with EXDEV,
 * which makes the copying path testable on one disk. The last test joins the trash to the folder
 * index and its saved file.
 */
#include "app/core/fileindex/file_trash.h"

#include "app/core/fileindex/file_attributes.h"
#include "app/core/fileindex/folder_index.h"
#include "tests/app/core/fileindex/scan_fixture.h"

#include <cerrno>

namespace ql {
namespace {

using test::waitFor;

// One day in milliseconds, the unit of the clock and of file times: 24 * 3600 * 1000.
constexpr std::int64_t kDay = 86'400'000;

// Adds a trash over the fixture's root and short names for paths inside it. The options hold
// pointers to the fixture's clock and counter, so a trash made here must not be used after its
// test ends.
class FileTrashTest : public test::ScanFixture {
 protected:
  // With `crossDevice` the injected function moves nothing and reports EXDEV as its return value,
  // not through errno, so a move can succeed only by the fallback. `days` is the retention period;
  // below 1 it turns the trash off.
  std::unique_ptr<FileTrash> makeTrash(int days = 3, bool crossDevice = false) {
    FileTrash::Options o;
    o.clock = &clock;
    if (crossDevice) {
      // Every rename fails as between two file systems.
      o.rename = [this](const std::string&, const std::string&) {
        ++renames;
        return EXDEV;
      };
    }
    return std::make_unique<FileTrash>(rootDir, days, o);
  }
  std::string trash(const std::string& rel) const { return rootDir + "/Корзина/" + rel; }
  // Reads the clock at the moment of the call. It matches the name of a trashed item only while
  // the clock stays within the second in which the item was moved.
  std::string stamp() const { return FileTrash::stampOf(clock.nowMs()); }
  static std::string read(const std::string& path) { return readText(QString::fromStdString(path)); }
  static bool there(const std::string& path) { return statPath(path, false).has_value(); }

  // Counts calls of the injected rename, so a test can prove that its cross-device pass really
  // went through it.
  int renames = 0;
};

// The stamp goes before the last dot, so "archive.tar.gz" is split into "archive.tar" and ".gz". A
// leading dot starts no extension: ".env" gets its stamp at the end. Counter 1 adds nothing; from
// 2 on, "~2" follows the stamp.
TEST_F(FileTrashTest, TrashedNameTable) {
  const std::string s = "20250131-142501";
  struct Case {
    const char* name;
    int counter;
    const char* trashed;
  };
  const Case cases[] = {
      {"report.pdf", 1, "report~20250131-142501.pdf"},
      {"archive.tar.gz", 1, "archive.tar~20250131-142501.gz"},
      {".env", 1, ".env~20250131-142501"},
      {"photos", 1, "photos~20250131-142501"},
      {"report.pdf", 2, "report~20250131-142501~2.pdf"},
      {"photos", 3, "photos~20250131-142501~3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTrash::trashedName(c.name, s, c.counter), c.trashed);
    // Restoring gives the name back.
    EXPECT_EQ(FileTrash::stripStamp(std::string("a/") + c.trashed), std::string("a/") + c.name) << c.trashed;
  }
  // Eight digits of date, a dash and six of time: 8 + 1 + 6 = 15.
  EXPECT_EQ(FileTrash::stampOf(clock.nowMs()).size(), 15u);
}

// Only one stamp may be taken off a path. For an item inside a trashed folder that is the folder's
// stamp, so "photos~20250131-142501/backup~20240101-120000.zip" loses the first and keeps the
// second, which belongs to the user's own name.
TEST_F(FileTrashTest, StripStampKeepsStampLikeTextOfRealNames) {
  struct Case {
    const char* trashed;
    const char* restored;
  };
  const Case cases[] = {
      // The trash's stamp is the one before the extension.
      {"backup~20240101-120000~20250131-142501.zip", "backup~20240101-120000.zip"},
      // Contents of a trashed folder keep their names.
      {"photos~20250131-142501/backup~20240101-120000.zip", "photos/backup~20240101-120000.zip"},
      {"a/b~20250131-142501/c.txt", "a/b/c.txt"},
      {"plain/name.txt", "plain/name.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileTrash::stripStamp(c.trashed), c.restored) << c.trashed;
}

TEST_F(FileTrashTest, MovesKeepTheirRelativeFolder) {
  for (bool crossDevice : {false, true}) {
    SCOPED_TRACE(crossDevice ? "across file systems" : "rename");
    // The clock stands still between the two passes, so items left from the first would hold the
    // very names the second expects, and the new ones would be numbered "~2".
    std::filesystem::remove_all(rootDir + "/Корзина");
    auto bin = makeTrash(3, crossDevice);
    file("a/b/c.txt", "file");
    file("photos/x.jpg", "jpg");
    file("photos/deep/y.jpg", "y");
    ASSERT_TRUE(waitFor(bin->moveIn(abs("a/b/c.txt"))));
    ASSERT_TRUE(waitFor(bin->moveIn(abs("photos"))));
    EXPECT_FALSE(there(abs("a/b/c.txt")));
    EXPECT_FALSE(there(abs("photos")));
    EXPECT_TRUE(there(abs("a/b"))) << "only the item moves";
    EXPECT_EQ(read(trash("a/b/c~" + stamp() + ".txt")), "file");
    EXPECT_EQ(read(trash("photos~" + stamp() + "/x.jpg")), "jpg");
    EXPECT_EQ(read(trash("photos~" + stamp() + "/deep/y.jpg")), "y");
    // Nothing there is not a failure.
    EXPECT_TRUE(waitFor(bin->moveIn(abs("never-was"))));
  }
  EXPECT_GT(renames, 0) << "the injected rename was not used";
}

TEST_F(FileTrashTest, SameNameWithinOneSecondIsNotOverwritten) {
  // Starting at a whole second keeps the 300 ms step below inside it. From .800 the step would
  // cross into the next second, the stamps would differ and no counter would be needed.
  clock.set(clock.nowMs() / 1000 * 1000);  // the start of a second
  auto bin = makeTrash();
  file("notes.txt", "first");
  ASSERT_TRUE(waitFor(bin->moveIn(abs("notes.txt"))));
  clock.advance(300);
  file("notes.txt", "second");
  ASSERT_TRUE(waitFor(bin->moveIn(abs("notes.txt"))));
  file("notes.txt", "third");
  ASSERT_TRUE(waitFor(bin->moveIn(abs("notes.txt"))));
  const std::string s = FileTrash::stampOf(clock.nowMs());
  EXPECT_EQ(read(trash("notes~" + s + ".txt")), "first");
  EXPECT_EQ(read(trash("notes~" + s + "~2.txt")), "second");
  EXPECT_EQ(read(trash("notes~" + s + "~3.txt")), "third");
  // Each comes back under its own name, one after the other.
  auto back = waitFor(bin->restore(trash("notes~" + s + "~2.txt")));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, abs("notes.txt"));
  EXPECT_EQ(read(abs("notes.txt")), "second");
  // The second file now occupies "notes.txt", so the first has to stay in the trash although its
  // own name is valid.
  EXPECT_FALSE(waitFor(bin->restore(trash("notes~" + s + ".txt"))));
}

TEST_F(FileTrashTest, FinalDeletesTable) {
  file("Корзина/x.txt");
  file("Корзина/sub/y.txt");
  file("plain.txt");
  auto bin = makeTrash();
  // Inside the trash: gone for good.
  EXPECT_TRUE(waitFor(bin->moveIn(trash("x.txt"))));
  EXPECT_FALSE(there(trash("x.txt")));
  // The trash folder itself.
  EXPECT_TRUE(waitFor(bin->moveIn(rootDir + "/Корзина")));
  EXPECT_FALSE(there(rootDir + "/Корзина"));
  // Retention below one day: every deletion is final, gc does nothing.
  auto off = makeTrash(0);
  EXPECT_TRUE(waitFor(off->moveIn(abs("plain.txt"))));
  EXPECT_FALSE(there(abs("plain.txt")));
  EXPECT_FALSE(there(rootDir + "/Корзина"));
  EXPECT_EQ(waitFor(off->gc()), 0);
}

// Moving the root or a folder above it would put the trash inside itself. The refusal must hold
// for the copying path too, and for the root spelled with a trailing slash.
TEST_F(FileTrashTest, RootAndItsParentsNeverGoIntoTheirOwnTrash) {
  file("kept.txt", "k");
  for (bool crossDevice : {false, true}) {
    auto bin = makeTrash(3, crossDevice);
    EXPECT_FALSE(waitFor(bin->moveIn(rootDir)));
    EXPECT_FALSE(waitFor(bin->moveIn(rootDir + "/")));
    EXPECT_FALSE(waitFor(bin->moveIn(std::filesystem::path(rootDir).parent_path().string())));
    EXPECT_EQ(read(abs("kept.txt")), "k");
  }
}

TEST_F(FileTrashTest, LinkMovesAsALink) {
  QTemporaryDir outside;
  std::ofstream(outside.filePath("keep.txt").toStdString()) << "outside";
  std::filesystem::create_directory_symlink(outside.path().toStdString(), abs("outlink"));
  std::filesystem::create_symlink(abs("missing"), abs("dangling"));
  // Copying is the harder case for links: the fallback has to re-create the link itself, neither
  // following it into the outside folder nor failing on one whose target does not exist.
  auto bin = makeTrash(3, true);
  ASSERT_TRUE(waitFor(bin->moveIn(abs("outlink"))));
  ASSERT_TRUE(waitFor(bin->moveIn(abs("dangling"))));
  EXPECT_FALSE(there(abs("outlink")));
  EXPECT_FALSE(there(abs("dangling")));
  EXPECT_TRUE(std::filesystem::is_symlink(trash("outlink~" + stamp())));
  EXPECT_TRUE(std::filesystem::is_symlink(trash("dangling~" + stamp())));
  EXPECT_EQ(read(outside.filePath("keep.txt").toStdString()), "outside") << "the link's target was touched";
}

TEST_F(FileTrashTest, RestoreNeverOverwrites) {
  auto bin = makeTrash();
  file("a/b/c.txt", "old");
  ASSERT_TRUE(waitFor(bin->moveIn(abs("a/b"))));
  // Only the moved folder carries a stamp; the file in it keeps its name. Restoring that one file
  // still has to lead back to "a/b/c.txt".
  const std::string trashed = trash("a/b~" + stamp() + "/c.txt");
  ASSERT_TRUE(there(trashed));
  // The place is taken: nothing moves.
  file("a/b/c.txt", "new");
  EXPECT_FALSE(waitFor(bin->restore(trashed)));
  EXPECT_EQ(read(abs("a/b/c.txt")), "new");
  EXPECT_EQ(read(trashed), "old");
  // Free again: the file comes back into the re-created folder.
  remove("a");
  auto back = waitFor(bin->restore(trashed));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, abs("a/b/c.txt"));
  EXPECT_EQ(read(abs("a/b/c.txt")), "old");
  // Outside the trash, or nothing there, or a path that climbs out.
  EXPECT_FALSE(waitFor(bin->restore(abs("a/b/c.txt"))));
  file("Корзина/esc~20250101-000000.txt", "e");
  EXPECT_FALSE(waitFor(bin->restore(trash("../../esc~20250101-000000.txt"))));
  // Read as text, this path leads to the file planted above, inside the trash, and it is refused
  // all the same.
  EXPECT_FALSE(waitFor(bin->restore(trash("sub/../esc~20250101-000000.txt"))));
  EXPECT_TRUE(there(trash("esc~20250101-000000.txt")));
  EXPECT_FALSE(waitFor(bin->restore(trash("nothing~20250101-000000.txt"))));
}

TEST_F(FileTrashTest, RestoreAcrossFileSystemsCopies) {
  auto bin = makeTrash(3, true);
  file("docs/r.txt", "r");
  ASSERT_TRUE(waitFor(bin->moveIn(abs("docs"))));
  auto back = waitFor(bin->restore(trash("docs~" + stamp())));
  ASSERT_TRUE(back);
  EXPECT_EQ(read(abs("docs/r.txt")), "r");
  // A restore by copying has to remove the trashed source as well, or the item would exist twice.
  EXPECT_FALSE(there(trash("docs~" + stamp())));
}

TEST_F(FileTrashTest, GcByAge) {
  auto bin = makeTrash(3);
  const std::int64_t now = clock.nowMs();
  // One second past the three-day limit, while `fresh` is one hour short of it at 2 days 23 hours.
  const std::string old = FileTrash::stampOf(now - 3 * kDay - 1000);
  const std::string fresh = FileTrash::stampOf(now - 2 * kDay - 23 * 3'600'000);
  file("Корзина/old~" + old + ".txt");
  file("Корзина/fresh~" + fresh + ".txt");
  file("Корзина/dir/tree~" + old + "/deep/inner.txt");         // the folder's stamp
  file("Корзина/dir/tree~" + fresh + "/own~" + old + ".txt");  // its own stamp wins
  file("Корзина/nostamp/plain.txt");                           // by its file times
  ASSERT_TRUE(setMtimeMs(trash("nostamp/plain.txt"), now - 10 * kDay));
  // The three are the old file, the inner file of the old tree and the old file inside the fresh
  // tree. Files are counted, not the folders pruned after them.
  EXPECT_EQ(waitFor(bin->gc()), 3);
  EXPECT_FALSE(there(trash("old~" + old + ".txt")));
  EXPECT_TRUE(there(trash("fresh~" + fresh + ".txt")));
  EXPECT_FALSE(there(trash("dir/tree~" + old))) << "emptied folders are pruned";
  EXPECT_FALSE(there(trash("dir/tree~" + fresh + "/own~" + old + ".txt")));
  EXPECT_TRUE(there(trash("nostamp/plain.txt"))) << "its change time is now";
  EXPECT_TRUE(there(rootDir + "/Корзина"));

  // Four days on the unstamped file is old by its change time too.
  clock.advance(4 * kDay);
  // Now the fresh file, 6 days 23 hours old, and the unstamped one go.
  EXPECT_EQ(waitFor(bin->gc()), 2);
  EXPECT_FALSE(there(trash("nostamp")));
  EXPECT_TRUE(there(rootDir + "/Корзина")) << "the trash folder itself stays";
}

TEST_F(FileTrashTest, ChromeSizeAndEmpty) {
  auto bin = makeTrash();
  EXPECT_EQ(waitFor(bin->sizeBytes()), 0);
  waitFor(bin->ensureChrome());
  const std::string ini = read(trash("desktop.ini"));
  EXPECT_EQ(ini,
            "[.ShellClassInfo]\r\nIconResource=%SystemRoot%\\system32\\imageres.dll,-54\r\n"
            "InfoTip=Удалённое синхронизацией хранится здесь\r\n");
  file("a.bin", std::string(1000, 'a'));
  file("d/b.bin", std::string(24, 'b'));
  waitFor(bin->moveIn(abs("a.bin")));
  waitFor(bin->moveIn(abs("d")));
  // The trash's own desktop.ini counts towards the size, in bytes, next to the 1000 and 24 bytes
  // moved in.
  EXPECT_EQ(waitFor(bin->sizeBytes()), static_cast<std::int64_t>(1000 + 24 + ini.size()));
  // An edited desktop.ini is left as it is.
  file("Корзина/desktop.ini", "mine");
  waitFor(bin->ensureChrome());
  EXPECT_EQ(read(trash("desktop.ini")), "mine");
  waitFor(bin->empty());
  EXPECT_FALSE(there(rootDir + "/Корзина"));
  waitFor(bin->ensureChrome());
  EXPECT_EQ(read(trash("desktop.ini")), ini);
}

// Paths the index has never seen get tombstones at once, since a later scan would find neither a
// file nor an entry and so could not tell that they had existed. Known paths already have entries
// for the scan to compare with the disk.
TEST_F(FileTrashTest, DeleteToTrashRecordsTombstonesAndSavesAtOnce) {
  std::shared_ptr<FolderIndex> index = scanIndex();
  file("album/old.jpg", "o");
  scan(*index);
  // Made after the last scan: the index does not know them yet.
  file("album/new1.jpg", "1");
  file("album/sub/new2.jpg", "2");
  file("album/.hidden", "h");
  std::shared_ptr<FileTrash> bin = makeTrash();
  ASSERT_TRUE(waitFor(deleteToTrashAndMarkIndex(abs("album"), index, bin)));
  EXPECT_FALSE(there(abs("album")));
  for (const char* p : {"album/new1.jpg", "album/sub/new2.jpg"}) {
    ASSERT_NE(index->find(p), nullptr) << p;
    EXPECT_TRUE(index->find(p)->deleted) << p;
  }
  EXPECT_TRUE(index->find("album/sub")->isDir);
  EXPECT_TRUE(index->find("album/sub")->deleted);
  // Known paths wait for the scan to make their tombstones.
  EXPECT_FALSE(index->find("album/old.jpg")->deleted);
  EXPECT_FALSE(index->find("album")->deleted);
  // Saved without waiting for the timer.
  const auto saved = OrderedJson::parse(readText(indexFile()));
  // Equal versions show that the file on disk already includes the new tombstones when the awaited
  // deletion ends.
  EXPECT_EQ(saved["version"], index->version());
  // The next scan finishes the job, and does not record the trash.
  clock.advance(1000);
  scan(*index);
  EXPECT_TRUE(index->find("album/old.jpg")->deleted);
  EXPECT_TRUE(index->find("album")->deleted);
  // `rfind` with position 0 tests only the start of the path, so 0 would mean an entry from the
  // trash.
  for (const auto& e : index->entries()) EXPECT_NE(e.path.rfind("Корзина", 0), 0u) << e.path;

  // A failed move leaves the index alone: the trash cannot be made where
  // a file already has its name.
  std::filesystem::remove_all(rootDir + "/Корзина");
  file("Корзина", "a file in the way");
  file("stuck.txt");
  // Version and entries are both compared, since a tombstone for a file that is still there would
  // report a deletion that never happened.
  const std::int64_t v = index->version();
  EXPECT_FALSE(waitFor(deleteToTrashAndMarkIndex(abs("stuck.txt"), index, bin)));
  EXPECT_TRUE(there(abs("stuck.txt")));
  EXPECT_EQ(index->version(), v);
  EXPECT_EQ(index->find("stuck.txt"), nullptr);
}

}  // namespace
}  // namespace ql
