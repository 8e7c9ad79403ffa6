#include "app/features/file_server/share_sheet_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

FolderShare share(const char* id, const char* subpath) { return {id, id, subpath, std::string("t-") + id, true, true}; }

std::vector<std::string> subpaths(const std::vector<FolderShare>& shares) {
  std::vector<std::string> out;
  for (const FolderShare& s : shares) out.push_back(s.subpath);
  return out;
}

TEST(ShareSheetRules, TheRootIsTheRootWhateverItsSeparators) {
  struct Case {
    const char* root;
    const char* folder;
    bool isRoot;
  };
  const Case cases[] = {
      {"C:\\Data", "C:\\Data", true},
      {"C:\\Data", "C:\\Data\\", true},
      {"C:\\Data", "C:\\\\Data\\\\", true},
      {"C:\\Data", "c:\\data", false},
      {"C:\\Data", "C:\\Data\\Photos", false},
      {"/home/u/Share", "/home/u/Share/", true},
      {"/home/u/Share", "/home/u//Share", true},
      {"/home/u/Share", "/home/u/share", false},
      {"", "/anything", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isShareRoot(c.root, c.folder), c.isRoot) << c.root << " | " << c.folder;
}

TEST(ShareSheetRules, TheSheetListsTheLinksOfFoldersBelowOnly) {
  const std::vector<FolderShare> shares{share("root", ""),      share("p24", "Photos/2024"),
                                        share("p2", "Photos2"), share("ph", "Photos"),
                                        share("doc", "Docs/a"), share("p23", "Photos/2023")};
  struct Case {
    const char* root;
    const char* folder;
    const char* except;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      // Not the sibling Photos2, nor the sheet's own share.
      {"C:\\Data", "C:\\Data\\Photos", "ph", {"Photos/2023", "Photos/2024"}},
      {"/srv/Data", "/srv/Data//Photos/", "ph", {"Photos/2023", "Photos/2024"}},
      // The root lists every sub-folder link, never its own.
      {"C:\\Data", "C:\\Data\\", "root", {"Docs/a", "Photos", "Photos/2023", "Photos/2024", "Photos2"}},
      // A folder differing in case is not under the root.
      {"C:\\Data", "C:\\data\\Photos", "", {}},
      {"C:\\Data", "C:\\Data\\Photos\\2024", "p24", {}},
      {"C:\\Data", "D:\\Elsewhere", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subpaths(sharesBelow(shares, c.root, c.folder, c.except)), c.listed) << c.root << " | " << c.folder;
  }
  EXPECT_EQ(folderBaseName("C:\\Data\\Photos\\2024"), "2024");
}

}  // namespace
}  // namespace ql
