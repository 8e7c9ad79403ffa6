// The text helper the log tests count lines with: a wrong split would make
// those tests pass or fail for the wrong reason.
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::helper::test {
namespace {

TEST(SplitLines, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\n\ntwo\n", {"one", "", "two"}},
      {"\n", {""}},
      {"[helper] cmd=ping\r\n", {"[helper] cmd=ping\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace ql::helper::test
