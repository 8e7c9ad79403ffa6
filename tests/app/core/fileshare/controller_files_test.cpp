// Files and text shared into the program, and the trash of the root.
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileshare/shared_import.h"
#include "tests/app/core/fileshare/controller_fixture.h"

#include <QDirIterator>

#include <set>

namespace ql {
namespace {

using test::ControllerTest;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  while (it.hasNext()) out.insert(QFileInfo(it.next()).fileName().toStdString());
  return out;
}

TEST_F(ControllerTest, SharedFilesAreStoredUnderFreeNamesAndOnlyTemporaryCopiesGo) {
  seedSlots({"a"}, "a");
  const std::string root = folder("root");
  const std::string mine = folder("my-files");
  const std::string temp = folder("shared-temp");  // where copies for sharing are handed over
  writeFile(root + "/report.pdf", "old");
  writeFile(root + "/report (2).pdf", "older");
  writeFile(root + "/.profile", "old");
  folder("root/sub");
  folder("outside");
  QFile::link(dir_.filePath("outside"), dir_.filePath("root/leads-out"));

  struct Case {
    const char* name;
    std::vector<std::string> files;  // written before the import (file name -> in `mine` or `temp`)
    std::vector<std::string> paths;  // handed to the import
    std::optional<std::string> destination;
    int stored;
    std::set<std::string> rootFiles;  // the root's files afterwards (beside the ones above)
    std::string intoFolder;           // where they land: "" the root, else below it
    std::vector<std::string> sourcesLeft;
    std::vector<std::string> sourcesGone;
  };
  const std::vector<Case> cases{
      {"name clash",
       {mine + "/report.pdf"},
       {mine + "/report.pdf"},
       std::nullopt,
       1,
       {"report (3).pdf"},
       "",
       {mine + "/report.pdf"},
       {}},
      {"dot file",
       {mine + "/.profile"},
       {mine + "/.profile"},
       std::nullopt,
       1,
       {".profile (2)"},
       "",
       {mine + "/.profile"},
       {}},
      {"a temporary copy goes",
       {temp + "/photo.jpg"},
       {temp + "/photo.jpg"},
       std::string(root + "/sub"),
       1,
       {"photo.jpg"},
       "sub",
       {},
       {temp + "/photo.jpg"}},
      {"missing and folder skipped",
       {mine + "/a.txt"},
       {mine + "/nothing.txt", mine, mine + "/a.txt"},
       std::nullopt,
       1,
       {"a.txt"},
       "",
       {mine + "/a.txt"},
       {}},
      {"destination outside the root",
       {mine + "/b.txt"},
       {mine + "/b.txt"},
       dir_.filePath("outside").toStdString(),
       1,
       {"b.txt"},
       "",
       {mine + "/b.txt"},
       {}},
      {"destination through a link out",
       {mine + "/c.txt"},
       {mine + "/c.txt"},
       std::string(root + "/leads-out"),
       1,
       {"c.txt"},
       "",
       {mine + "/c.txt"},
       {}},
      {"nothing to import", {}, {}, std::nullopt, 0, {}, "", {}, {}},
  };
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(root));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& f : k.files) writeFile(f, "new");
    const std::string into = k.intoFolder.empty() ? root : root + "/" + k.intoFolder;
    const auto before = namesIn(into);
    EXPECT_EQ(test::waitFor(c.importSharedFiles(k.paths, k.destination)), k.stored);
    std::set<std::string> added;
    for (const auto& n : namesIn(into)) {
      if (!before.count(n)) added.insert(n);
    }
    EXPECT_EQ(added, k.rootFiles);
    for (const auto& n : added) EXPECT_EQ(QFile(QString::fromStdString(into + "/" + n)).size(), 3) << n;
    for (const auto& left : k.sourcesLeft) EXPECT_TRUE(QFile::exists(QString::fromStdString(left))) << left;
    for (const auto& gone : k.sourcesGone) EXPECT_FALSE(QFile::exists(QString::fromStdString(gone))) << gone;
  }
  EXPECT_TRUE(namesIn(dir_.filePath("outside").toStdString()).empty());
  // What was there before is untouched.
  EXPECT_EQ(test::readFileText(root + "/report.pdf"), "old");
}

TEST_F(ControllerTest, SharingWithoutAnyRootSaysSoAndStoresNothing) {
  seedSlots({"a"}, "a");
  auto o = options();
  o.homeDir = [] { return QString(); };
  FileServerController& c = make("a", o);
  const std::string mine = folder("mine");
  writeFile(mine + "/x.txt");
  EXPECT_EQ(test::waitFor(c.importSharedFiles({}, std::nullopt)), 0);
  EXPECT_FALSE(c.state().error.has_value());
  EXPECT_EQ(test::waitFor(c.importSharedFiles({mine + "/x.txt"}, std::nullopt)), 0);
  EXPECT_EQ(c.state().error, FileServerController::kNoRootForFiles);
  EXPECT_EQ(test::waitFor(c.importSharedText("hello", std::nullopt)), 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(mine + "/x.txt")));
}

TEST_F(ControllerTest, SharedTextIsStoredTrimmedUnderAFreeName) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  // No root yet: the default one is made.
  EXPECT_EQ(test::waitFor(c.importSharedText(" \n\t ", std::nullopt)), 0);
  EXPECT_EQ(test::waitFor(c.importSharedText("  first note \n", std::nullopt)), 1);
  EXPECT_EQ(test::waitFor(c.importSharedText("second", std::nullopt)), 1);
  const std::string root = c.state().config.rootPath;
  EXPECT_EQ(root, dir_.filePath("home/Quillon Link").toStdString());
  EXPECT_EQ(test::readFileText(root + "/Поделиться.txt"), "first note");
  EXPECT_EQ(test::readFileText(root + "/Поделиться (2).txt"), "second");
}

TEST(SharedImport, NamesAndFreeDestinations) {
  EXPECT_EQ(sharedFileName("C:\\Users\\ann\\report.pdf"), "report.pdf");
  EXPECT_EQ(sharedFileName("/home/ann/photo.jpg"), "photo.jpg");
  EXPECT_EQ(sharedFileName("/home/ann/"), "file");
  EXPECT_EQ(sharedFileName(""), "file");
  QTemporaryDir tmp;
  const std::string folder = tmp.path().toStdString();
  EXPECT_EQ(uniqueDest(folder + "/", "a.txt"), folder + "/a.txt");
  test::writeFile(folder + "/a.txt");
  test::writeFile(folder + "/archive.tar.gz");
  EXPECT_EQ(uniqueDest(folder, "a.txt"), folder + "/a (2).txt");
  EXPECT_EQ(uniqueDest(folder, "archive.tar.gz"), folder + "/archive.tar (2).gz");
}

TEST_F(ControllerTest, TheTrashWorksWhileTheServerIsStopped) {
  seedSlots({"a"}, "a");
  const std::string root = folder("root");
  writeFile(root + "/doc.txt", "12345");
  writeFile(dir_.filePath("elsewhere.txt").toStdString());
  FileServerController& c = make("a");
  EXPECT_EQ(test::waitFor(c.refreshTrashSize()), 0);  // no root yet
  EXPECT_FALSE(test::waitFor(c.deleteToTrash(root + "/doc.txt")));
  test::waitFor(c.setRoot(root));

  EXPECT_FALSE(test::waitFor(c.deleteToTrash(dir_.filePath("elsewhere.txt").toStdString())));
  EXPECT_FALSE(test::waitFor(c.deleteToTrash(root + "/../elsewhere.txt")));
  EXPECT_TRUE(QFile::exists(dir_.filePath("elsewhere.txt")));
  EXPECT_TRUE(test::waitFor(c.deleteToTrash(root + "/doc.txt")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root + "/doc.txt")));
  EXPECT_EQ(test::waitFor(c.refreshTrashSize()), 5);
  EXPECT_EQ(c.state().trashBytes, 5);
  test::waitFor(c.emptyTrash());
  EXPECT_EQ(c.state().trashBytes, 0);
  EXPECT_EQ(test::waitFor(c.refreshTrashSize()), 0);

  test::waitFor(c.setTrashRetentionDays(-5));
  EXPECT_EQ(c.trashRetentionDays(), 0);
  EXPECT_EQ(repo_->getFor(settings::kFsTrashDays, "a"), 0);
  test::waitFor(c.setTrashRetentionDays(10));
  EXPECT_EQ(c.trashRetentionDays(), 10);
}

}  // namespace
}  // namespace ql
