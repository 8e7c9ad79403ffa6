/*
 * Checks the functions under the folder browser that work on plain paths and names: listing and
 * change signature, free and cleaned names, renaming, moving, copying, measuring, and the share
 * picker's navigation. Tests that need files build their own temporary tree, call the function
 * directly and compare both the result and what is left on disk, so no state passes from one test
 * to the next. No model or event loop takes part. The size of a locked folder is a special case,
 * since it may have to be measured in a child process.
 */
#include "app/core/fileshare/shared_import.h"
#include "app/features/folder_browser/folder_listing.h"
#include "app/features/folder_browser/folder_names.h"
#include "app/features/folder_browser/folder_operations.h"
#include "app/features/folder_browser/folder_paths.h"
#include "app/features/folder_browser/share_pick_folder_model.h"
#include "tests/app/features/folder_browser/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

using test::TempTree;

// Keeps the order of the listing, so comparing the result checks sorting as well as content.
std::vector<std::string> names(const FolderListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  return out;
}

TEST(FolderListing, TrashLastFoldersFirstAndHiddenNamesInBothListingAndSignature) {
  TempTree t;
  t.file("Zeta");
  t.file("alpha");
  t.folder("beta");
  t.folder("Корзина");
  t.folder(".git");
  // These two names are hidden although they have no leading dot.
  t.file("Desktop.ini");
  t.file("THUMBS.DB");

  // Folders come before files and letter case is ignored, so "alpha" precedes "Zeta". The trash
  // folder "Корзина" goes after the files although it is a folder.
  EXPECT_EQ(names(listFolder(t.root(), false)), (std::vector<std::string>{"beta", "alpha", "Zeta", "Корзина"}));
  EXPECT_EQ(names(listFolder(t.root(), true)),
            (std::vector<std::string>{".git", "beta", "alpha", "Desktop.ini", "THUMBS.DB", "Zeta", "Корзина"}));

  const std::string hiddenOff = folderSignature(t.root(), false);
  const std::string hiddenOn = folderSignature(t.root(), true);
  EXPECT_EQ(hiddenOff.find(".git"), std::string::npos);
  EXPECT_EQ(hiddenOff.find("Desktop.ini"), std::string::npos);
  // A folder is written as its name and "/;", a file as name, size and time parted by "|". The
  // listing and the signature must hide the same names, or a change to a hidden file would count
  // as a visible one.
  EXPECT_NE(hiddenOn.find(".git/;"), std::string::npos);
  EXPECT_NE(hiddenOn.find("THUMBS.DB|1|"), std::string::npos);
}

TEST(FolderListing, LinksShowAsWhatTheyLeadToAndAMissingFolderReportsItsError) {
  TempTree t;
  t.folder("dir");
  t.file("file.txt");
  ASSERT_EQ(::symlink(t.path("dir").c_str(), t.path("to-dir").c_str()), 0);
  // A relative target is resolved from the folder that holds the link, so this leads to the file
  // beside it.
  ASSERT_EQ(::symlink("file.txt", t.path("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", t.path("dangling").c_str()), 0);

  const FolderListing listing = listFolder(t.root(), false);
  // The link to a folder sorts among the folders. The dangling one sorts among the files and keeps
  // the kind link, as there is nothing to take a kind from.
  EXPECT_EQ(names(listing), (std::vector<std::string>{"dir", "to-dir", "dangling", "file.txt", "to-file"}));
  EXPECT_EQ(listing.entries[1].kind, EntityKind::folder);
  EXPECT_EQ(listing.entries[2].kind, EntityKind::link);
  EXPECT_EQ(listing.entries[4].kind, EntityKind::file);

  const FolderListing missing = listFolder(t.path("gone"), false);
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_EQ(missing.errorCode, ENOENT);
}

TEST(FolderListing, SignatureFollowsTheModificationTimeOfASameSizeFile) {
  TempTree t;
  t.file("a.txt", "abc");
  const std::string before = folderSignature(t.root(), false);
  t.file("a.txt", "xyz");
  // UTIME_OMIT leaves the access time alone. The modification time becomes 1,000,000,000 seconds,
  // which the signature shows in milliseconds as 1000000000000. Setting it by hand keeps the test
  // independent of how fast the two writes follow each other.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("a.txt").c_str(), times, 0), 0);
  const std::string after = folderSignature(t.root(), false);
  EXPECT_NE(before, after);
  EXPECT_EQ(after, "a.txt|3|1000000000000;");
}

TEST(FolderNames, UniqueDestCountsFromTwoBeforeTheLastDot) {
  TempTree t;
  for (const char* taken : {"report.pdf", "archive.tar.gz", ".env", "a.txt", "a (2).txt", "README"}) t.file(taken);
  // The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (2).gz". A
  // leading dot starts no extension, hence ".env (2)". With "a (2).txt" also taken the count goes
  // on to 3, and a free name comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report (2).pdf"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {".env", ".env (2)"},
      {"a.txt", "a (3).txt"},
      {"README", "README (2)"},
      {"new.txt", "new.txt"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(uniqueDest(t.root(), name), t.path(want)) << name;
  // A dangling link holds its name too.
  ASSERT_EQ(::symlink("nowhere", t.path("link").c_str()), 0);
  // The trailing slash on the folder must not be doubled in the result.
  EXPECT_EQ(uniqueDest(t.root() + "/", "link"), t.path("link (2)"));
}

TEST(FolderNames, SanitisingTypedNames) {
  // A typed entry name is trimmed and both kinds of slash become "_"; a colon stays. A name of
  // blanks comes out empty, so callers must expect an empty result.
  const std::vector<std::pair<std::string, std::string>> entry = {
      {" a/b ", "a_b"}, {"a\\b", "a_b"}, {"  ", ""}, {"x:y", "x:y"}};
  for (const auto& [typed, want] : entry) EXPECT_EQ(sanitizeEntryName(typed), want) << typed;
  // Here forbidden characters are dropped, not replaced, and dots and blanks are stripped from
  // both ends: "..\x" loses the backslash to give "..x", then the dots to give "x". A dot inside
  // the name stays.
  const std::vector<std::pair<std::string, std::string>> picked = {{"..\\x", "x"},           {"a:b?", "ab"},
                                                                   {"\\/:*?\"<>|", ""},      {" ....a.. ", "a"},
                                                                   {" my docs ", "my docs"}, {"a.b", "a.b"}};
  for (const auto& [typed, want] : picked) EXPECT_EQ(sanitizePickedFolderName(typed), want) << typed;
}

TEST(FolderOperations, RenamingOntoAnotherFileFailsAndBothSurvive) {
  TempTree t;
  t.file("one.txt", "1");
  t.file("two.txt", "2");
  // A plain POSIX rename would silently replace "two.txt", so the taken name has to be reported as
  // EEXIST. The second argument is a bare name within the same folder.
  EXPECT_EQ(renameEntry(t.path("one.txt"), "two.txt"), EEXIST);
  EXPECT_EQ(t.read("one.txt"), "1");
  EXPECT_EQ(t.read("two.txt"), "2");
  EXPECT_EQ(renameEntry(t.path("one.txt"), "three.txt"), 0);
  EXPECT_EQ(t.read("three.txt"), "1");
}

TEST(FolderOperations, BatchMoveWithOneTargetTakenMovesTheOthers) {
  TempTree t;
  t.folder("src");
  t.folder("dst");
  t.file("src/a", "a");
  t.file("src/b", "new b");
  t.folder("src/c");
  t.file("dst/b", "old b");
  // The last argument true means move. "a" and "c" succeed; "b" fails because its name is taken
  // and "missing" because it does not exist, giving two of each.
  const TransferResult r =
      transferEntries({t.path("src/a"), t.path("src/b"), t.path("src/c"), t.path("src/missing")}, t.path("dst"), true);
  EXPECT_EQ(r.succeeded, 2);
  EXPECT_EQ(r.failed, 2);
  EXPECT_TRUE(t.exists("dst/a"));
  EXPECT_TRUE(t.exists("dst/c"));
  EXPECT_EQ(t.read("dst/b"), "old b");
  // An entry that could not be moved stays whole in its source folder.
  EXPECT_EQ(t.read("src/b"), "new b");

  // Moving into the folder an entry is already in is skipped, not counted.
  const TransferResult same = transferEntries({t.path("dst/a")}, t.path("dst"), true);
  EXPECT_EQ(same.succeeded + same.failed, 0);
}

TEST(FolderOperations, CopyingAFolderIntoItselfFailsAndIntoItsParentTakesAFreeName) {
  TempTree t;
  t.folder("f");
  t.folder("f/sub");
  t.file("f/sub/x", "x");
  // A copy that followed this link would pull in a whole folder from outside the tree.
  ASSERT_EQ(::symlink("/etc", t.path("f/link").c_str()), 0);

  // Copying a folder into itself or below itself would keep meeting its own output, so both count
  // as failed.
  EXPECT_EQ(transferEntries({t.path("f")}, t.path("f"), false).failed, 1);
  EXPECT_EQ(transferEntries({t.path("f")}, t.path("f/sub"), false).failed, 1);
  // The name "f" is taken in the parent, being the source itself, so the copy becomes "f (2)". A
  // move onto a taken name fails instead.
  const TransferResult r = transferEntries({t.path("f")}, t.root(), false);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(t.read("f (2)/sub/x"), "x");
  EXPECT_FALSE(t.exists("f (2)/link"));  // links are not copied
}

TEST(FolderOperations, MoveChecksOfOneEntry) {
  TempTree t;
  t.folder("f");
  t.folder("f/sub");
  t.folder("g");
  t.file("f/x");
  t.file("g/x");
  EXPECT_EQ(checkMove(t.path("f"), true, t.path("f/sub")), MoveCheck::intoItself);
  EXPECT_EQ(checkMove(t.path("f"), true, t.path("f")), MoveCheck::intoItself);
  // "f/x" also exists in the target here, yet the answer is sameFolder, so that check outranks
  // targetTaken.
  EXPECT_EQ(checkMove(t.path("f/x"), false, t.path("f")), MoveCheck::sameFolder);
  EXPECT_EQ(checkMove(t.path("f/x"), false, t.path("g")), MoveCheck::targetTaken);
  EXPECT_EQ(checkMove(t.path("f/sub"), true, t.path("g")), MoveCheck::ok);
  // A sibling whose name only starts like the folder is not inside it.
  t.folder("f2");
  EXPECT_EQ(checkMove(t.path("f"), true, t.path("f2")), MoveCheck::ok);
}

TEST(FolderOperations, SizeTexts) {
  // Units step by 1024: 6000 / 1024 is 5.86, shown as "5.9 KB", while 15360 gives a plain "15 KB".
  // TB is the largest unit used, so 5 * 2^50 bytes read as 5120 TB.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {6000, "5.9 KB"},
      {15360, "15 KB"},
      {1024 * 1024 * 3 / 2, "1.5 MB"},
      {std::int64_t(5) << 50, "5120 TB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(formatSize(bytes), want) << bytes;
}

// computeSize as a user the folder's permissions hold for: the superuser
// reads a chmod-000 folder, so a root test measures in a child that drops
// to "nobody" first (the tree made readable to it).
FolderSize sizeAsUnprivileged(const TempTree& t, const std::string& path) {
  if (::geteuid() != 0) return computeSize(path);
  // The child needs to pass through the root folder after it has given up its rights.
  EXPECT_EQ(::chmod(t.root().c_str(), 0755), 0);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The -1 values are sent if the change of user fails, so the caller's comparison fails and no
    // wrong size passes as a real one.
    std::int64_t out[2] = {-1, -1};
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const FolderSize size = computeSize(path);
      out[0] = size.bytes;
      out[1] = size.files;
    }
    // A short write shows up in the parent's check of the read length. The child then leaves
    // through _exit, so it runs neither the remaining tests nor the cleanup of the parent's tree.
    [[maybe_unused]] const auto written = ::write(fds[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::int64_t got[2] = {-1, -1};
  // The parent's own write end is closed by now, so a child that dies without writing makes this
  // read return 0 and not block.
  EXPECT_EQ(::read(fds[0], got, sizeof got), static_cast<ssize_t>(sizeof got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {got[0], got[1]};
}

TEST(FolderOperations, SizesOfFilesFoldersAndAnUnreadableSubfolder) {
  TempTree t;
  t.folder("f");
  t.file("f/a", std::string(1000, 'a'));
  t.file("f/b", std::string(2000, 'b'));
  t.file("f/c", std::string(3000, 'c'));
  t.folder("empty");
  // 1000 + 2000 + 3000 bytes in three files. A single file counts as one, and a missing path gives
  // zeros, the same as an empty folder.
  EXPECT_EQ(computeSize(t.path("f")), (FolderSize{6000, 3}));
  EXPECT_EQ(computeSize(t.path("f/a")), (FolderSize{1000, 1}));
  EXPECT_EQ(computeSize(t.path("empty")), (FolderSize{0, 0}));
  EXPECT_EQ(computeSize(t.path("missing")), (FolderSize{0, 0}));

  t.folder("g");
  t.file("g/a", std::string(10, 'a'));
  t.folder("g/locked");
  t.file("g/locked/inner", std::string(50, 'x'));
  ASSERT_EQ(::chmod(t.path("g/locked").c_str(), 0), 0);
  const FolderSize partial = sizeAsUnprivileged(t, t.path("g"));
  // Restored before the check, so the folder can be read and emptied again whatever the result.
  ASSERT_EQ(::chmod(t.path("g/locked").c_str(), 0755), 0);
  // The walk ends at the unreadable folder: what was counted before it
  // (the sibling, when the folder lists it first) and nothing inside it.
  EXPECT_TRUE(partial == (FolderSize{0, 0}) || partial == (FolderSize{10, 1})) << partial.bytes;
}

TEST(FolderOperations, FilesDroppedOrPastedNeverReplaceAndSkipFolders) {
  TempTree t;
  t.folder("in");
  t.folder("out");
  t.file("in/a.txt", "new");
  t.folder("in/folder");
  t.file("out/a.txt", "old");
  // Returns the number copied: the file counts, the folder and the missing path do not.
  EXPECT_EQ(copyFilesInto({t.path("in/a.txt"), t.path("in/folder"), t.path("in/gone")}, t.path("out")), 1);
  EXPECT_EQ(t.read("out/a.txt"), "old");
  EXPECT_EQ(t.read("out/a (2).txt"), "new");
  // The single-file copy is strict and throws on a taken name, where copyFilesInto looks for a
  // free one.
  EXPECT_THROW(copyFileNoReplace(t.path("in/a.txt"), t.path("out/a.txt")), std::system_error);
}

TEST(FolderPaths, RootsWithATrailingSeparator) {
  EXPECT_TRUE(atRoot("/s/", "/s"));
  EXPECT_TRUE(atRoot("/s", "/s/"));
  EXPECT_FALSE(atRoot("/s", "/s/a"));
  // An empty root counts every folder as the root.
  EXPECT_TRUE(atRoot("", "/anything"));
  EXPECT_TRUE(inTrash("/s/", "/s/Корзина"));
  // Only the trash folder itself matches, not what lies below it.
  EXPECT_FALSE(inTrash("/s", "/s/Корзина/x"));
  EXPECT_EQ(entryName("/s/a/"), "a");
  EXPECT_EQ(joinPath("/s/", "b"), "/s/b");
  EXPECT_EQ(parentPath("/s/a"), "/s");
  // A shared prefix is not enough; the match must end at a separator.
  EXPECT_FALSE(isSameOrInside("/s/ab", "/s/a"));
}

TEST(SharePicker, NeverAboveTheRootAndCrumbsBelowIt) {
  // Going up stops at the root, which is returned as it was spelled, with or without its slash. A
  // folder outside the root leads back to the root and not to its own parent.
  const std::vector<std::tuple<std::string, std::string, std::string>> ups = {
      {"/share", "/share/a/b", "/share/a"}, {"/share", "/share/a", "/share"},      {"/share", "/share", "/share"},
      {"/share/", "/share/a", "/share/"},   {"/share/", "/share/a/b", "/share/a"}, {"/share", "/elsewhere/x", "/share"},
  };
  for (const auto& [root, dir, want] : ups) EXPECT_EQ(pickerParent(root, dir), want) << root << " " << dir;
  EXPECT_EQ(pickerCrumbs("/share", "/share/a/b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pickerCrumbs("/share/", "/share/a"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(pickerCrumbs("/share", "/share").empty());
}

TEST(SharePicker, ListsFoldersOnlyHiddenOnesWhenAsked) {
  TempTree t;
  t.folder("b");
  t.folder("A");
  t.folder(".hidden");
  t.file("file");
  EXPECT_EQ(listSubfolders(t.root(), false), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(listSubfolders(t.root(), true), (std::vector<std::string>{".hidden", "A", "b"}));
  // A missing folder gives an empty list, the same answer as a folder without subfolders.
  EXPECT_TRUE(listSubfolders(t.path("gone"), true).empty());
}

}  // namespace
}  // namespace ql
