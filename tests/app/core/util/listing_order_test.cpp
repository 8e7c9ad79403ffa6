/*
 * Checks listing order and hidden names on plain strings, then link resolution and renaming on
 * real entries in a temporary directory that is removed when the test ends. The directory tests
 * build their entries with ASSERT on the system calls, so a failed set-up stops the test instead
 * of showing up as a wrong result of the helper.
 */
#include "app/core/util/listing_order.h"

#include "app/core/util/fs_links.h"
#include "app/core/util/hidden_files.h"
#include "app/core/util/rename_no_replace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

// Owns the strings of one entry, because listedBefore receives the lower-case key by pointer and
// the key must outlive the call.
struct Named {
  std::string name;
  bool folder;
  QString lower;
};

std::vector<std::string> sorted(std::vector<std::pair<std::string, bool>> in) {
  std::vector<Named> items;
  for (auto& [name, folder] : in) items.push_back({name, folder, QString::fromStdString(name).toLower()});
  // The sort must be stable: listedBefore ranks neither of "B" and "b" first, and the last case
  // below expects them in input order.
  std::stable_sort(items.begin(), items.end(), [](const Named& a, const Named& b) {
    return listedBefore({a.name, &a.lower, a.folder}, {b.name, &b.lower, b.folder});
  });
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i.name);
  return out;
}

TEST(ListingOrder, TrashLastThenFoldersThenLowerCaseNames) {
  struct Case {
    std::vector<std::pair<std::string, bool>> in;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // The trash rule comes before the folder rule.
      {{{"Zeta", false}, {"Корзина", true}, {"alpha", false}, {"beta", true}}, {"beta", "alpha", "Zeta", "Корзина"}},
      // A file of that name also sorts after every folder.
      {{{"Корзина", false}, {"b", true}, {"a", false}}, {"b", "a", "Корзина"}},
      // Only the exact name counts.
      {{{"корзина", true}, {"Корзина", true}, {"a", true}}, {"a", "корзина", "Корзина"}},
      // Cyrillic lower-cases too; equal lower names keep their order.
      {{{"Яблоко", false}, {"арбуз", false}, {"B", false}, {"b", false}}, {"B", "b", "арбуз", "Яблоко"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.in), c.want);
}

// Besides a leading dot, the whole name has to match: "desktop.ini.bak" and "thumbs.db " with its
// trailing space stay visible.
TEST(HiddenNames, DotNamesAndShellFilesInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".git", true},   {".env", true},        {"Desktop.ini", true}, {"THUMBS.DB", true}, {"desktop.ini.bak", false},
      {"a.git", false}, {"thumbs.db ", false}, {"", false},
  };
  for (const auto& [name, hidden] : cases) EXPECT_EQ(isHiddenName(name), hidden) << name;
}

// A link that ends at neither a file nor a folder stays a link, as "dangling" and "to-pipe" do.
// The pipe itself and a missing path are other. "chain" takes two hops, through "to-dir" to "dir".
TEST(LinkEntities, LinksShowAsWhatTheyLeadTo) {
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  ASSERT_EQ(::mkdir((root + "/dir").c_str(), 0755), 0);
  std::ofstream(root + "/file.txt") << "x";
  ASSERT_EQ(::symlink((root + "/dir").c_str(), (root + "/to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", (root + "/to-file").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("to-dir", (root + "/chain").c_str()), 0);
  // Nothing ever writes to this pipe, so a resolver that opened it for blocking reads would hang
  // the test.
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("pipe", (root + "/to-pipe").c_str()), 0);

  const std::vector<std::pair<std::string, EntityKind>> cases = {
      {"dir", EntityKind::folder},   {"file.txt", EntityKind::file}, {"to-dir", EntityKind::folder},
      {"to-file", EntityKind::file}, {"dangling", EntityKind::link}, {"chain", EntityKind::folder},
      {"to-pipe", EntityKind::link}, {"pipe", EntityKind::other},    {"missing", EntityKind::other},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(resolveLinkEntity(root + "/" + name), kind) << name;
}

TEST(RenameNoReplace, NeverReplacesAndMovesOtherwise) {
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  std::ofstream(root + "/a") << "first";
  std::ofstream(root + "/b") << "second";
  ASSERT_EQ(::symlink("nowhere", (root + "/link").c_str()), 0);

  EXPECT_EQ(renameNoReplace(root + "/a", root + "/b"), EEXIST);
  EXPECT_EQ(renameNoReplace(root + "/a", root + "/link"), EEXIST);  // a dangling link still holds the name
  std::string text;
  // Both files are read before the successful rename below takes "a" away. Were "b" missing, the
  // failed read would leave "first" in text and the next comparison would fail.
  std::ifstream(root + "/a") >> text;
  EXPECT_EQ(text, "first");
  std::ifstream(root + "/b") >> text;
  EXPECT_EQ(text, "second");

  EXPECT_EQ(renameNoReplace(root + "/a", root + "/c"), 0);
  EXPECT_NE(::access((root + "/c").c_str(), F_OK), -1);
  // The target name is free here, so ENOENT can come only from the missing source.
  EXPECT_EQ(renameNoReplace(root + "/gone", root + "/d"), ENOENT);
}

}  // namespace
}  // namespace ql
