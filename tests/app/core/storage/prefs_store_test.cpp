#include "app/core/storage/prefs_store.h"

#include "app/core/storage/storage_error.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <functional>
#include <sys/stat.h>
#include <vector>

namespace ql {
namespace {

using test::TempDirTest;

class PrefsStoreTest : public TempDirTest {};

nlohmann::json readFileJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

TEST_F(PrefsStoreTest, EveryKindSurvivesReopeningWithItsKind) {
  const std::vector<std::pair<std::string, PrefValue>> cases = {
      {"flag", PrefValue{true}},
      {"off", PrefValue{false}},
      {"big", PrefValue{std::int64_t{-9'007'199'254'740'993}}},
      {"max", PrefValue{std::numeric_limits<std::int64_t>::max()}},
      {"text", PrefValue{std::string("Привет \"quoted\"\n")}},
      {"empty text", PrefValue{std::string()}},
      {"list", PrefValue{StringList{"a", "", "a"}}},
      {"empty list", PrefValue{StringList{}}},
  };
  {
    PrefsStore store(prefsPath());
    for (const auto& [k, v] : cases) test::wait(store.set(k, v));
  }
  PrefsStore reopened(prefsPath());
  for (const auto& [k, v] : cases) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(reopened.get(k).has_value());
    EXPECT_EQ(*reopened.get(k), v);
  }
  EXPECT_EQ(reopened.keys().size(), cases.size());
}

TEST_F(PrefsStoreTest, TypedReadOfAnotherKindIsAbsent) {
  PrefsStore store(prefsPath());
  test::wait(store.setString("k", "1"));
  EXPECT_EQ(store.getString("k"), "1");
  EXPECT_FALSE(store.getInt("k"));
  EXPECT_FALSE(store.getBool("k"));
  EXPECT_FALSE(store.getStringList("k"));
  EXPECT_TRUE(store.contains("k"));
  EXPECT_FALSE(store.getString("missing"));
}

TEST_F(PrefsStoreTest, ReadRightAfterUnawaitedWriteSeesNewValueAndItReachesDisk) {
  {
    PrefsStore store(prefsPath());
    (void)store.setString("a", "1");
    EXPECT_EQ(store.getString("a"), "1");
    (void)store.remove("a");
    EXPECT_FALSE(store.contains("a"));
    (void)store.setInt("b", 7);
    EXPECT_EQ(store.getInt("b"), 7);
    // Going away with writes outstanding still writes them.
  }
  EXPECT_EQ(readFileJson(prefsPath()), nlohmann::json({{"b", 7}}));
}

TEST_F(PrefsStoreTest, ManyWritesStartedTogetherAreAllDurableWhenTheirFuturesFinish) {
  PrefsStore store(prefsPath());
  std::vector<PrefsWrite> writes;
  for (int i = 0; i < 50; ++i) writes.push_back(store.setInt("k" + std::to_string(i), i));
  // Only wait for the first: later ones may still be in flight.
  test::wait(writes.front());
  EXPECT_TRUE(readFileJson(prefsPath()).contains("k0"));
  for (auto& w : writes) test::wait(w);
  const auto onDisk = readFileJson(prefsPath());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(onDisk.value("k" + std::to_string(i), -1), i) << i;
}

TEST_F(PrefsStoreTest, RemoveIsPersisted) {
  {
    PrefsStore store(prefsPath());
    test::wait(store.setBool("x", true));
    test::wait(store.setBool("y", true));
    test::wait(store.remove("x"));
    test::wait(store.remove("never there"));
  }
  PrefsStore reopened(prefsPath());
  EXPECT_EQ(reopened.keys(), std::vector<std::string>{"y"});
}

TEST_F(PrefsStoreTest, DefaultFileIsInTheUsersDataFolderMadeOnFirstSave) {
  // The file belongs in the per-user application data folder (not the
  // configuration or cache folders), which on a fresh installation does not
  // exist yet: the first change must create it rather than fail to save.
  const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", dir_.filePath("fresh-home/data").toUtf8());
  const QString path = PrefsStore::defaultFilePath();
  if (hadDataHome) {
    qputenv("XDG_DATA_HOME", savedDataHome);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(path.startsWith(dir_.filePath("fresh-home/data/"))) << path.toStdString();
  ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
  {
    PrefsStore store(path);
    test::wait(store.setString("quilvpn.app.theme.v1", "dark"));
  }
  PrefsStore reopened(path);
  EXPECT_EQ(reopened.getString("quilvpn.app.theme.v1"), "dark");
}

// The file is the owner's alone, and so is its folder: made fresh, or found
// open to others (an older version made it with the umask's mode).
TEST_F(PrefsStoreTest, FileAndFolderArePrivateToTheUser) {
  struct Case {
    const char* name;
    bool folderExists;
  };
  for (const Case c : {Case{"new folder", false}, Case{"folder open to others", true}}) {
    SCOPED_TRACE(c.name);
    const QString folder = dir_.filePath(QString::fromLatin1(c.name).replace(' ', '-') + "/data");
    if (c.folderExists) {
      ASSERT_TRUE(QDir().mkpath(folder));
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    const QString path = folder + "/prefs.json";
    PrefsStore store(path);
    test::wait(store.setString("fs_root", "/home/someone"));
    struct stat file {};
    struct stat dir {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
  }
}

// Values another process stored become visible; this process's own
// changes, durable or not yet, are never lost to the reload; a file that
// cannot be used leaves memory as it was.
TEST_F(PrefsStoreTest, ReloadTakesWhatAnotherWriterStored) {
  PrefsStore store(prefsPath());
  test::wait(store.setBool("fs_sync_devices", true));
  {
    PrefsStore other(prefsPath());
    test::wait(other.setBool("fs_sync_devices", false));
    test::wait(other.setString("fs_root", "/srv/share"));
  }
  EXPECT_EQ(store.getBool("fs_sync_devices"), true);
  test::wait(store.reload());
  EXPECT_EQ(store.getBool("fs_sync_devices"), false);
  EXPECT_EQ(store.getString("fs_root"), "/srv/share");

  (void)store.setString("quilvpn.app.theme.v1", "dark");  // not awaited
  test::wait(store.reload());
  EXPECT_EQ(store.getString("quilvpn.app.theme.v1"), "dark");
  EXPECT_EQ(PrefsStore(prefsPath()).getString("quilvpn.app.theme.v1"), "dark");

  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"damaged file",
       [&] {
         QFile f(prefsPath());
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write("{\"fs_root\": ");
       }},
      {"missing file", [&] { ASSERT_TRUE(QFile::remove(prefsPath())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    if (QFile::exists(prefsPath())) {
      EXPECT_THROW(test::wait(store.reload()), StorageError);
    } else {
      test::wait(store.reload());
    }
    EXPECT_EQ(store.getString("fs_root"), "/srv/share");
    EXPECT_EQ(store.getBool("fs_sync_devices"), false);
  }
}

TEST_F(PrefsStoreTest, DamagedFileIsKeptAsideAndNotOverwritten) {
  const QByteArray damaged = "{\"a\": tru";
  {
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
  }
  PrefsStore store(prefsPath());
  EXPECT_TRUE(store.keys().empty());
  test::wait(store.setString("b", "new"));
  const auto aside = QDir(dir_.path()).entryList({"prefs.json.corrupt-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir_.filePath(aside.front()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
  EXPECT_EQ(readFileJson(prefsPath()), nlohmann::json({{"b", "new"}}));
}

TEST_F(PrefsStoreTest, DamagedFileThatCannotBeSetAsideRefusesToStart) {
  // A name so long that the aside name no longer fits in the folder: the
  // damaged file cannot be renamed, so the store must not start over it.
  const QString path = dir_.filePath(QString(240, QChar('p')));
  const QByteArray damaged = "{\"a\": tru";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
  }
  EXPECT_THROW(PrefsStore store(path), StorageError);
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
}

TEST_F(PrefsStoreTest, ValuesOfUnknownKindAreSkippedOthersKept) {
  {
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"ok": "yes", "real": 1.5, "obj": {}, "mixed": ["a", 1], "n": 3})");
  }
  PrefsStore store(prefsPath());
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"n", "ok"}));
}

// The preferences are read with an unordered reader, which neither recurses
// while parsing nor copies what it skips: a value nested far beyond reason
// is skipped like any other unknown kind, and the rest of the settings stay
// (refusing the whole file would start the user over from nothing).
TEST_F(PrefsStoreTest, DeeplyNestedValueIsSkippedOthersKept) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  {
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(R"({"ok": "yes", "deep": )" + deep + R"(, "n": 3})"));
  }
  PrefsStore store(prefsPath());
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"n", "ok"}));
  EXPECT_TRUE(QDir(dir_.path()).entryList({"prefs.json.corrupt-*"}, QDir::Files).isEmpty());
}

TEST_F(PrefsStoreTest, FailedWriteIsReportedAndLaterWritesRecover) {
  // A regular file where the folder should be makes every write fail.
  const QString blocker = dir_.filePath("blocked");
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto store = std::make_unique<PrefsStore>(blocker + "/prefs.json");
  EXPECT_THROW(test::wait(store->setString("a", "1")), StorageError);
  EXPECT_EQ(store->getString("a"), "1");  // memory keeps the value
  ASSERT_TRUE(QFile::remove(blocker));
  test::wait(store->setString("b", "2"));
  store.reset();
  PrefsStore reopened(blocker + "/prefs.json");
  EXPECT_EQ(reopened.getString("a"), "1");
  EXPECT_EQ(reopened.getString("b"), "2");
}

}  // namespace
}  // namespace ql
