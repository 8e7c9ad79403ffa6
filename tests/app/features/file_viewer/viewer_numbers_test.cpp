// The players' times, the archive browser's sizes and which folders and
// files it shows at each level.
#include "app/features/file_viewer/archive_listing.h"
#include "app/features/file_viewer/viewer_texts.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// Milliseconds are cut, not rounded, so 999 is still 00:00. Hours appear only from 3'600'000 on
// and are not padded: 3'723'000 is 3723 seconds, or 1:02:03. Negative times show as zero.
TEST(ViewerNumbersTest, PlayTimes) {
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, "00:00"},           {999, "00:00"},         {307'000, "05:07"},       {3'599'000, "59:59"},
      {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"}, {36'000'000, "10:00:00"}, {-5'000, "00:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(fmtPlayTime(ms), text) << ms;
}

// The unit is chosen from the exact byte count before rounding, so one byte short of a mebibyte
// reads "1024.0 KB" and not "1.0 MB". Only GB has two decimals.
TEST(ViewerNumbersTest, Sizes) {
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.00 GB"},
      {5'905'580'032, "5.50 GB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(fmtSize(n), text) << n;
}

// A level reduced to names, so an expected result can be written out in one line; the order within
// both lists counts.
struct Shown {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "folders{";
  for (const auto& f : s.folders) *os << f << ",";
  *os << "} files{";
  for (const auto& f : s.files) *os << f << ",";
  *os << "}";
}

// The level's files are indexes into entries, so the names come out as the archive stores them,
// such as "./x/z.txt" under the prefix "x/".
Shown shown(const std::vector<ArchiveEntry>& entries, const std::string& prefix) {
  const ArchiveLevel level = archiveLevel(entries, prefix);
  Shown out{level.folders, {}};
  for (const std::size_t i : level.files) out.files.push_back(entries[i].name);
  return out;
}

// The folder x has no entry of its own and follows from its files; backslashes and a leading "./"
// count as ordinary path syntax. Absolute names, names with ".." and the directory entry without a
// closing slash show nowhere. An unknown prefix gives an empty level.
TEST(ViewerNumbersTest, ArchiveLevels) {
  const std::vector<ArchiveEntry> entries = {
      {"a/b/c.txt", 3, false}, {"d.txt", 1, false},     {".\\x\\y.txt", 1, false}, {"./x/z.txt", 1, false},
      {"B/", 0, true},         {"B/k", 1, false},       {"B.txt", 1, false},       {"a.txt", 1, false},
      {"/abs.txt", 1, false},  {"../up.txt", 1, false}, {"dir", 0, true},          {"e/../../f", 1, false},
      {"a/", 0, true},
  };
  EXPECT_EQ(shown(entries, ""), (Shown{{"B", "a", "x"}, {"a.txt", "B.txt", "d.txt"}}));
  EXPECT_EQ(shown(entries, "a/"), (Shown{{"b"}, {}}));
  EXPECT_EQ(shown(entries, "a/b/"), (Shown{{}, {"a/b/c.txt"}}));
  EXPECT_EQ(shown(entries, "x/"), (Shown{{}, {".\\x\\y.txt", "./x/z.txt"}}));
  EXPECT_EQ(shown(entries, "B/"), (Shown{{}, {"B/k"}}));
  EXPECT_EQ(shown(entries, "nothing/"), (Shown{}));
  EXPECT_EQ(shown({}, ""), (Shown{}));
}

// The top is its own parent, and a doubled slash is stepped over as one.
TEST(ViewerNumbersTest, ArchiveParentPrefixes) {
  EXPECT_EQ(archiveParentPrefix("a/b/"), "a/");
  EXPECT_EQ(archiveParentPrefix("a/"), "");
  EXPECT_EQ(archiveParentPrefix(""), "");
  EXPECT_EQ(archiveParentPrefix("a//b/"), "a/");
}

}  // namespace
}  // namespace ql
