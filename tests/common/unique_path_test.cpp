/*
 * Pins down two steps of naming a file: cutting a name into stem and extension, and finding a free
 * path by putting a counter between the two. The counter tests pass their own predicate that says
 * which paths are taken, so they need no disk and can count the questions asked. The last test
 * leaves the predicate out and works in a real temporary folder, where errors must come through as
 * exceptions.
 */
#include "common/unique_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unistd.h>

namespace ql {
namespace {

TEST(UniquePath, SplitsAtTheLastDotUnlessItLeadsTheName) {
  struct Case {
    const char* name;
    NameParts parts;
  };
  // "..hidden" has its last dot at index 1, so it still splits; ".env" has its only dot at index 0
  // and stays whole.
  const Case cases[] = {
      {"report.pdf", {"report", ".pdf"}},
      {"archive.tar.gz", {"archive.tar", ".gz"}},
      {".env", {".env", ""}},
      {"README", {"README", ""}},
      {"trailing.", {"trailing", "."}},
      {"..hidden", {".", ".hidden"}},
      {"", {"", ""}},
      {"Поделиться.txt", {"Поделиться", ".txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitExtension(c.name), c.parts) << c.name;
}

TEST(UniquePath, CountsFromTheRulesFirstCounterUpToItsLimit) {
  struct Case {
    const char* what;
    std::string folder;
    NameParts name;
    // First counter, then the last one allowed. An empty rule starts at 2, and with {2, 3} both
    // "(2)" and "(3)" are tried before the answer is nullopt.
    UniquePathRule rule;
    std::set<std::string> taken;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"free name as it is", "/r", {"report", ".pdf"}, {}, {}, "/r/report.pdf"},
      {"application counts from 2", "/r", {"report", ".pdf"}, {}, {"/r/report.pdf"}, "/r/report (2).pdf"},
      {"paste helper counts from 1", "/r", {"report", ".pdf"}, {1, 0}, {"/r/report.pdf"}, "/r/report (1).pdf"},
      {"skips taken counters",
       "/r",
       {"report", ".pdf"},
       {},
       {"/r/report.pdf", "/r/report (2).pdf"},
       "/r/report (3).pdf"},
      {"a gap is used", "/r", {"a", ".txt"}, {}, {"/r/a.txt", "/r/a (3).txt"}, "/r/a (2).txt"},
      {"no extension: counter at the end", "/r", {".env", ""}, {}, {"/r/.env"}, "/r/.env (2)"},
      {"one trailing slash dropped", "/r/", {"a", ".txt"}, {}, {"/r/a.txt"}, "/r/a (2).txt"},
      {"root folder", "/", {"a", ".txt"}, {}, {}, "/a.txt"},
      {"empty folder gives bare names", "", {"a", ".txt"}, {}, {"a.txt"}, "a (2).txt"},
      {"limit reached: none", "/r", {"a", ".txt"}, {2, 3}, {"/r/a.txt", "/r/a (2).txt", "/r/a (3).txt"}, std::nullopt},
      {"last counter still tried", "/r", {"a", ".txt"}, {2, 3}, {"/r/a.txt", "/r/a (2).txt"}, "/r/a (3).txt"},
  };
  for (const auto& c : cases) {
    auto taken = [&](const std::string& p) { return c.taken.count(p) > 0; };
    EXPECT_EQ(uniquePath(c.folder, c.name.stem, c.name.extension, c.rule, taken), c.expected) << c.what;
  }
}

TEST(UniquePath, WithoutALimitGoesOnPastAnyCount) {
  int asked = 0;
  auto taken = [&](const std::string& p) {
    ++asked;
    return p != "/r/a (12000).txt";
  };
  EXPECT_EQ(uniquePath("/r", "a", ".txt", {}, taken), "/r/a (12000).txt");
  // One question for the plain name and 11999 for the counters 2 to 12000, so no path is asked
  // about twice.
  EXPECT_EQ(asked, 12000);
}

TEST(UniquePath, OnDiskEverythingThatExistsIsTakenAndErrorsReachTheCaller) {
  const auto dir = std::filesystem::temp_directory_path() / ("ql-unique-" + std::to_string(::getpid()));
  // Creates the parent folder as well, so it has to come before the file and the link.
  std::filesystem::create_directories(dir / "a (2).txt");  // a folder takes the name too
  std::ofstream(dir / "a.txt") << "x";
  // The target "gone" is not created, so a check that followed the link would take the name for
  // free.
  std::filesystem::create_symlink(dir / "gone", dir / "a (3).txt");  // so does a dangling link
  EXPECT_EQ(uniquePath(dir.string(), "a", ".txt"), (dir / "a (4).txt").string());
  // A file where a folder should be: whether the name is free cannot be told.
  EXPECT_THROW(uniquePath((dir / "a.txt").string(), "b", ".txt"), std::system_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ql
