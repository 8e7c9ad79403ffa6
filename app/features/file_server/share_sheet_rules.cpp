/*
 * Answers two questions about a folder from its sub-path under the root: whether it is the root
 * itself, and which shares lie below it.
 */
#include "app/features/file_server/share_sheet_rules.h"

#include <algorithm>
#include <optional>

namespace ql {

bool isShareRoot(const std::string& root, const std::string& folder) {
  const std::optional<std::string> sub = subpathUnder(root, folder);
  return sub && sub->empty();
}

std::vector<FolderShare> sharesBelow(const std::vector<FolderShare>& shares, const std::string& root,
                                     const std::string& folder, const std::string& exceptId) {
  std::vector<FolderShare> out;
  const std::optional<std::string> sub = subpathUnder(root, folder);
  if (!sub) return out;
  // The closing slash makes the match stop at a folder's border: for "docs", the prefix "docs/"
  // takes "docs/a" but neither "docs2" nor "docs". At the root it is empty, and each share with a
  // sub-path matches.
  const std::string prefix = sub->empty() ? std::string() : *sub + "/";
  for (const FolderShare& s : shares) {
    if (s.id == exceptId || s.subpath.empty()) continue;
    if (s.subpath.compare(0, prefix.size(), prefix) == 0 && s.subpath.size() > prefix.size()) out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const FolderShare& a, const FolderShare& b) { return a.subpath < b.subpath; });
  return out;
}

}  // namespace ql
