/*
 * Checks how FolderIndex keeps its records, delays and retries saves, loads damaged or foreign
 * files, and speaks its JSON wire form. The tests put records, call touch() to mark a batch of
 * changes, then either move a fake clock past the save delay or ask for the save with flush().
 * What reached the disk is read back as JSON or through another index over the same file. A load
 * has to come first wherever a file is expected, because an index that has not loaded does not
 * save. The last test runs this same binary as a child process and kills it while it saves.
 */
#include "app/core/fileindex/folder_index.h"

#include "app/core/util/errors.h"
#include "tests/app/core/fileindex/index_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace ql {
namespace {

using test::waitFor;

// Gives 0 when stat fails. A save that puts a new file in the old one's place shows up as a new
// inode, even if the contents are equal; a write in place would keep the number.
ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(path.toStdString().c_str(), &st) == 0 ? st.st_ino : 0;
}

// The wire test spells these defaults out in its expected strings: time 1000, hash "ab" and vector
// d1:7. Changing one here breaks those comparisons.
IndexEntry fileEntry(std::string path, std::int64_t size = 1) {
  IndexEntry e;
  e.path = std::move(path);
  e.size = size;
  e.mtimeMs = 1000;
  e.hash = "ab";
  e.version = VersionVector({{"d1", 7}});
  return e;
}

class FolderIndexTest : public test::IndexFixture {};

TEST_F(FolderIndexTest, FiveTouchesWithinTheDelayMakeOneWrite) {
  auto index = makeIndex();
  waitFor(index->ensureLoaded());
  for (int i = 0; i < 5; ++i) {
    index->put(fileEntry("f" + std::to_string(i)));
    index->touch();
    advance(500);
  }
  // The version counts touch() calls, not records: five touches give 5 here, while two puts
  // followed by one touch give 1 in the wire test.
  EXPECT_EQ(index->version(), 5);
  // 3 seconds after the last touch, not after the first.
  advance(2999 - 500);
  // The loop already moved the clock 500 ms past the last touch, so this check stands at 500 +
  // 2499 = 2999 ms and the next step reaches exactly 3000.
  EXPECT_FALSE(QFile::exists(indexFile())) << "written before the delay passed";
  advance(1);
  waitFor(index->flush());  // waits for the save the timer started; writes nothing more
  ASSERT_TRUE(QFile::exists(indexFile()));
  const ino_t first = inodeOf(indexFile());
  // A minute is twenty save delays. Nothing was touched since the save, so neither a timer nor the
  // flush may replace the file.
  advance(60'000);
  waitFor(index->flush());
  EXPECT_EQ(inodeOf(indexFile()), first) << "a second write without a change";

  const auto doc = OrderedJson::parse(readText(indexFile()));
  EXPECT_EQ(doc["v"], 1);
  EXPECT_EQ(doc["root"], rootDir);
  EXPECT_EQ(doc["version"], 5);
  EXPECT_EQ(doc["files"].size(), 5u);
  // Keys in the fixed order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "root", "version", "files"}));

  // A new index over the same file reads back the same records.
  auto again = makeIndex();
  waitFor(again->ensureLoaded());
  EXPECT_EQ(again->version(), 5);
  EXPECT_EQ(again->entries(), index->entries());
}

TEST_F(FolderIndexTest, FileOfAnotherRootLoadsEmpty) {
  {
    // The inner block destroys this index before the next one opens the same file, so the two do
    // not share it while alive.
    auto index = makeIndex("d1", "/some/other/root");
    waitFor(index->ensureLoaded());
    index->put(fileEntry("x"));
    index->touch();
    waitFor(index->flush());
  }
  auto index = makeIndex();
  index->put(fileEntry("made-before-load"));
  // A file with a different root resets the whole table: even the record put before the load is
  // gone. With a matching root such a record would stay, as the next test shows.
  waitFor(index->ensureLoaded());
  EXPECT_EQ(index->version(), 0);
  EXPECT_EQ(index->size(), 0u);
  // The next save replaces the other root's file.
  index->put(fileEntry("y"));
  index->touch();
  waitFor(index->flush());
  EXPECT_EQ(OrderedJson::parse(readText(indexFile()))["root"], rootDir);
}

TEST_F(FolderIndexTest, LoadKeepsRecordsMadeBeforeItUnlessTheFileHasThePath) {
  // Row "a" has eight fields and row "b" only seven, and both must load. The eighth is the folder
  // mark, which is 1 for "photos" in the wire test, and it may be left out.
  writeText(indexFile(),
            R"({"v":1,"root":")" + rootDir + R"(","version":9,"files":[["a",1,2,"",{},0,0,0],["b",3,4,"",{},0,0]]})");
  auto index = makeIndex();
  index->put(fileEntry("early", 50));
  index->put(fileEntry("a", 60));
  // Two callers share one load.
  auto one = index->ensureLoaded();
  auto two = index->ensureLoaded();
  waitFor(std::move(one));
  waitFor(std::move(two));
  // The two early puts were not followed by a touch, so the version is the file's own 9.
  EXPECT_EQ(index->version(), 9);
  ASSERT_NE(index->find("early"), nullptr);
  EXPECT_EQ(index->find("early")->size, 50);
  EXPECT_EQ(index->find("a")->size, 1) << "the file's record wins";
  EXPECT_EQ(index->find("b")->size, 3);
}

// There are three outcomes. Broken JSON, a value of the wrong type or extreme nesting empties the
// table, the early record included. Another format version or a top level that is not an object is
// passed over: the early record stays and the version is 0. A usable file with some unusable rows
// loads the remaining rows and its version.
TEST_F(FolderIndexTest, DamagedOrForeignFilesLoadAsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t version;
    // Compared directly with size(), so the early record counts wherever it survives: the case
    // with skipped rows expects 2, made up of "early" and "ok".
    std::size_t records;  // besides the one made before the load
  };
  const std::string root = "\"root\":\"" + rootDir + "\"";
  const Case cases[] = {
      {"bad JSON", "{\"v\":1,", 0, 0},
      {"row with a string size", "{\"v\":1," + root + ",\"version\":4,\"files\":[[\"a\",\"1\",2,\"\",{},0,0,0]]}", 0,
       0},
      {"root that is not text", "{\"v\":1,\"root\":5,\"version\":4,\"files\":[]}", 0, 0},
      {"another format version", "{\"v\":2," + root + ",\"version\":4,\"files\":[[\"a\",1,2,\"\",{},0,0,0]]}", 0, 1},
      {"not an object", "[1,2,3]", 0, 1},
      {"skipped rows only", "{\"v\":1," + root + ",\"version\":4,\"files\":[[\"\",1],5,[\"ok\",1,2,\"\",{},0,0,0]]}", 4,
       2},
      {"nested beyond reason", std::string(100000, '[') + std::string(100000, ']'), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file and builds a new index. The loop never calls touch(), so no
    // save is due that could replace the text under test.
    writeText(indexFile(), c.text);
    auto index = makeIndex();
    index->put(fileEntry("early"));
    waitFor(index->ensureLoaded());
    EXPECT_EQ(index->version(), c.version);
    EXPECT_EQ(index->size(), c.records);
  }
}

// The touch still counts, giving version 1, but neither the timer nor flush() may write. Saving at
// this point would put a table of one record over whatever an unread file holds.
TEST_F(FolderIndexTest, NothingIsSavedBeforeTheFirstLoad) {
  auto index = makeIndex();
  index->put(fileEntry("a"));
  index->touch();
  advance(5000);
  waitFor(index->flush());
  EXPECT_FALSE(QFile::exists(indexFile()));
  EXPECT_EQ(index->version(), 1);
}

TEST_F(FolderIndexTest, FailedSaveIsRetriedByTheNextFlush) {
  // The support folder is a file: the write cannot create the index there.
  const QString blocked = supportDir + "/blocked";
  writeText(blocked, "x");
  FolderIndex::Options o;
  o.supportDir = blocked;
  o.clock = &clock;
  o.timers = &timers;
  o.hashes = hashes.get();
  // Built by hand because the support folder differs from the fixture's. Loading from the blocked
  // path still completes with an empty table, which is what allows the index to try a save at all.
  FolderIndex index("d1", rootDir, o);
  waitFor(index.ensureLoaded());
  index.put(fileEntry("a"));
  index.touch();
  waitFor(index.flush());
  EXPECT_FALSE(QFileInfo(blocked + "/fs_index_d1.json").exists());
  QFile::remove(blocked);
  QDir().mkpath(blocked);
  // There is no new put or touch before this flush, so the file can only appear if the index
  // remembered that its last save failed. The failure itself did not throw out of the first flush.
  waitFor(index.flush());
  EXPECT_TRUE(QFileInfo(blocked + "/fs_index_d1.json").exists()) << "the failed save was forgotten";
}

TEST_F(FolderIndexTest, ResetEmptiesAndDeletesTheFile) {
  auto index = makeIndex();
  waitFor(index->ensureLoaded());
  index->put(fileEntry("a"));
  index->touch();
  waitFor(index->flush());
  ASSERT_TRUE(QFile::exists(indexFile()));
  index->put(fileEntry("b"));
  index->touch();  // a pending save that the reset must cancel
  waitFor(index->reset());
  EXPECT_EQ(index->version(), 0);
  EXPECT_EQ(index->size(), 0u);
  EXPECT_FALSE(QFile::exists(indexFile()));
  // Ten seconds is well past the 3 second delay, so a timer that outlived the reset would fire
  // here and bring the file back.
  advance(10'000);
  waitFor(index->flush());
  EXPECT_FALSE(QFile::exists(indexFile()));
}

// toWire(false) leaves folders out and marks the format as v 1; toWire(true) includes them as v 2,
// with 1 in the last field of a folder's row. Both strings are compared whole, so key order and
// row order matter too.
TEST_F(FolderIndexTest, WireFormWithAndWithoutFolders) {
  auto index = makeIndex();
  IndexEntry folder;
  folder.path = "photos";
  folder.isDir = true;
  index->put(folder);
  index->put(fileEntry("photos/a.jpg", 3));
  // Before any load the wire reports version 0 and what was made since.
  EXPECT_EQ(index->toWire(false).dump(),
            R"({"v":1,"device":"d1","version":0,"files":[["photos/a.jpg",3,1000,"ab",{"d1":7},0,0,0]]})");
  index->touch();
  EXPECT_EQ(
      index->toWire(true).dump(),
      R"({"v":2,"device":"d1","version":1,"files":[["photos",0,0,"",{},0,0,1],["photos/a.jpg",3,1000,"ab",{"d1":7},0,0,0]]})");
  EXPECT_EQ(index->versionAnswer().dump(), R"({"version":1})");

  // What the peer parses is what was sent.
  const auto parsed = FolderIndex::parseWire(index->toWire(true));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, 1);
  ASSERT_EQ(parsed->files.size(), 2u);
  EXPECT_EQ(parsed->files.at("photos/a.jpg"), *index->find("photos/a.jpg"));
  EXPECT_TRUE(parsed->files.at("photos").isDir);
}

// Two kinds of refusal are kept apart. An unsupported v, or files missing or not an array, gives
// no value; a wrong type in device, version or a row throws FormatError. The enc field is looser:
// the number 1 counts as true, the string "1" as false.
TEST_F(FolderIndexTest, ParseWireTable) {
  struct Case {
    const char* json;
    bool some;
    std::int64_t version;
    bool enc;
    std::size_t files;
  };
  const Case cases[] = {
      {R"({"v":3,"files":[]})", false, 0, false, 0},
      {R"({"v":1})", false, 0, false, 0},
      {R"({"v":1,"files":{}})", false, 0, false, 0},
      {R"({"v":"1","files":[]})", false, 0, false, 0},
      {R"([])", false, 0, false, 0},
      {R"({"v":1,"files":[]})", true, 0, false, 0},
      {R"({"v":2.5,"device":"d2","version":12,"files":[],"enc":true})", true, 12, true, 0},
      {R"({"v":2,"files":[],"enc":1})", true, 0, true, 0},
      {R"({"v":2,"files":[],"enc":"1"})", true, 0, false, 0},
      {R"({"v":1,"files":[["a",1,0,"",{},0,0],["a",2,0,"",{},0,0],["",1,0,"",{},0,0]]})", true, 0, false, 1},
  };
  for (const auto& c : cases) {
    const auto r = FolderIndex::parseWire(OrderedJson::parse(c.json));
    ASSERT_EQ(r.has_value(), c.some) << c.json;
    if (!r) continue;
    EXPECT_EQ(r->version, c.version) << c.json;
    EXPECT_EQ(r->enc, c.enc) << c.json;
    EXPECT_EQ(r->files.size(), c.files) << c.json;
  }
  // Later rows of one path replace earlier ones.
  EXPECT_EQ(FolderIndex::parseWire(OrderedJson::parse(cases[9].json))->files.at("a").size, 2);
  // Wrong types fail the parse instead of giving a partial index.
  EXPECT_THROW(FolderIndex::parseWire(OrderedJson::parse(R"({"v":1,"device":7,"files":[]})")), FormatError);
  EXPECT_THROW(FolderIndex::parseWire(OrderedJson::parse(R"({"v":1,"files":[["a","x",0,"",{},0,0]]})")), FormatError);
  EXPECT_THROW(FolderIndex::parseWire(OrderedJson::parse(R"({"v":1,"version":"3","files":[]})")), FormatError);
}

// The name, the format and the root all have to fit before a file is deleted. A root that names a
// folder which does not exist is kept, as are files with another format version, a root that is
// not text, or unreadable JSON.
TEST_F(FolderIndexTest, SweepDeletesOnlyRootlessIndexes) {
  struct Case {
    const char* name;
    std::string text;
    bool deleted;
  };
  const Case cases[] = {
      {"fs_index_d1.json", R"({"v":1,"root":"","version":3,"files":[]})", true},
      {"fs_index_d2.json", R"({"v":1,"version":3,"files":[]})", true},
      {"fs_index_d3.json", R"({"v":1,"root":"/no/such/folder/anywhere","version":3,"files":[]})", false},
      {"fs_index_d4.json", R"({"v":2,"root":"","files":[]})", false},
      {"fs_index_d5.json", R"({"v":1,"root":5})", false},
      {"fs_index_d6.json", "not json", false},
      {"fs_hash_cache.json", R"({"v":1,"root":""})", false},
      {"fs_index_d7.json.tmp", R"({"v":1,"root":""})", false},
      {"prefs.json", R"({"v":1,"root":""})", false},
  };
  for (const auto& c : cases) writeText(supportDir + "/" + c.name, c.text);
  QDir().mkpath(supportDir + "/fs_index_dir.json");
  // The folder made just above has a matching name but must not be counted, so the result stays at
  // the two deleted files.
  EXPECT_EQ(waitFor(FolderIndex::sweepRootlessIndexes(supportDir)), 2);
  for (const auto& c : cases) EXPECT_EQ(!QFile::exists(supportDir + "/" + c.name), c.deleted) << c.name;
  EXPECT_EQ(waitFor(FolderIndex::sweepRootlessIndexes(supportDir + "/missing")), 0);
}

// A writer killed at any moment of a save leaves the previous or the next
// index file whole: every record of one save carries that save's round.
TEST_F(FolderIndexTest, KilledSaveLeavesAReadableIndex) {
  constexpr int kRecords = 3000;
  const QString childSupport = qEnvironmentVariable("QL_INDEX_CRASH_CHILD");
  // Only the child sees this variable set. It runs the same test body, enters this branch and
  // stays in the endless loop until it is killed, so it does not reach the parent's part.
  if (!childSupport.isEmpty()) {
    FolderIndex::Options o;
    o.supportDir = childSupport;
    FolderIndex index("d1", "/root", o);
    waitFor(index.ensureLoaded());
    // Rounds continue from the file an earlier writer left.
    for (std::int64_t round = index.version() + 1;; ++round) {
      // The round is stored as each record's size. One touch per round moves the version by one,
      // so version and sizes stay equal: a file at version 7 makes the next round 8, saved as
      // version 8 with 3000 records of size 8.
      for (int i = 0; i < kRecords; ++i) index.put(fileEntry("dir/file-" + std::to_string(i), round));
      index.touch();
      waitFor(index.flush());
    }
  }
  const QString file = supportDir + "/fs_index_d1.json";
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QL_INDEX_CRASH_CHILD", supportDir);
    // The killed child never removes its fixture's temporary folders: they
    // go inside this test's own, which is removed at its end.
    env.insert("TMPDIR", QString::fromStdString(rootDir));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FolderIndexTest.KilledSaveLeavesAReadableIndex")});
    ASSERT_TRUE(child.waitForStarted());
    // The first save of a child started under load can take seconds: wait
    // for it with a generous bound, then let it write a while longer.
    for (int i = 0; i < 6000 && !QFile::exists(file); ++i) QThread::msleep(10);
    // The pause grows from 20 ms to 160 ms over the five attempts, so the kill lands at different
    // points of the child's work.
    QThread::msleep(20 + 35 * attempt);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The child must be gone before the file is read, or it could still be replacing it.
    child.waitForFinished();
    ASSERT_TRUE(QFile::exists(file)) << "the writer saved nothing";

    FolderIndex::Options o;
    o.supportDir = supportDir;
    o.timers = &timers;
    o.hashes = hashes.get();
    // Device and root have to match the child's, since a file of another root loads as an empty
    // table and would look like a torn one.
    FolderIndex index("d1", "/root", o);
    waitFor(index.ensureLoaded());
    ASSERT_EQ(index.size(), static_cast<std::size_t>(kRecords)) << "torn index file";
    const std::int64_t round = index.find("dir/file-0")->size;
    EXPECT_EQ(index.version(), round) << "version and records from different saves";
    for (const auto& e : index.entries()) ASSERT_EQ(e.size, round) << e.path;
  }
}

}  // namespace
}  // namespace ql
