/*
 * Tables of accepted and refused names, first for single names and then for relative paths, whose
 * segments are held to the same rules.
 */
#include "app/core/util/safe_name.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

TEST(SafeName, AcceptsOrdinaryAndRefusesDangerousNames) {
  struct Case {
    // A std::string, not a char pointer, so that the row with an embedded zero keeps its three
    // bytes; cut at the zero it would be the harmless name "a".
    std::string name;
    bool safe;
  };
  // Device names are matched in any case on the part before the first dot: "aux.tar.gz" is refused
  // for "aux", and "nul .txt" despite the space.
  const Case cases[] = {
      {"report.pdf", true},
      {"Отчёт 2024.docx", true},
      {".stignore", true},
      {"#notes", true},
      {"a b", true},
      {"CONSOLE.txt", true},  // only the exact device stem is reserved
      {"COM0", true},         // COM0 and LPT0 are ordinary names
      {"LPT10", true},
      {"nul_file", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:", false},
      {"file.txt:stream", false},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"line\nbreak", false},
      {"trailing.", false},
      {"trailing ", false},
      {"CON", false},
      {"con", false},
      {"Prn.txt", false},
      {"aux.tar.gz", false},
      {"NUL", false},
      {"nul .txt", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lpt5.doc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSafeName(c.name), c.safe);
  }
}

// "a//b" and "a/" fail through an empty segment, "C:/Windows" through the colon in its first.
TEST(SafeName, RelativePathsNeedSafeSegmentsAndNoLeadingSlash) {
  struct Case {
    std::string path;
    bool safe;
  };
  const Case cases[] = {
      {"a", true},          {"a/b/c.txt", true},    {"Фото/2024/IMG 1.jpg", true},
      {"", false},          {"/etc/passwd", false}, {"a//b", false},
      {"a/", false},        {"../x", false},        {"a/../../x", false},
      {"a/./b", false},     {"a\\..\\b", false},    {"C:/Windows", false},
      {"dir/CON/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isSafeRelativePath(c.path), c.safe);
  }
}

}  // namespace
}  // namespace ql
