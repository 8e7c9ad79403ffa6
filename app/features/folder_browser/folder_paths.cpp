/*
 * Works on path text alone without touching the disk, so links, ".." and letter case are not
 * resolved. Folder paths lose one trailing slash before they are cut, joined or compared, which is
 * why "/data/" and "/data" count as the same folder.
 */
#include "app/features/folder_browser/folder_paths.h"

#include "app/core/util/listing_order.h"

namespace ql {

std::string withoutTrailingSeparator(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string entryName(const std::string& path) {
  const std::string p = withoutTrailingSeparator(path);
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  const std::string f = withoutTrailingSeparator(folder);
  return f == "/" ? f + name : f + "/" + name;
}

std::string parentPath(const std::string& path) {
  const std::string p = withoutTrailingSeparator(path);
  const auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return p;
  // "/a" has its slash at 0, where cutting would leave an empty text instead of the root.
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool isSameOrInside(const std::string& path, const std::string& folder) {
  const std::string p = withoutTrailingSeparator(path);
  const std::string f = withoutTrailingSeparator(folder);
  if (p == f) return true;
  // The added slash keeps siblings apart: "/a/bc" begins with "/a/b" but not with "/a/b/". For "/"
  // none is added, as nothing below the root begins with "//".
  const std::string prefix = f == "/" ? f : f + "/";
  return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0;
}

bool atRoot(const std::string& root, const std::string& current) {
  return root.empty() || withoutTrailingSeparator(root) == withoutTrailingSeparator(current);
}

bool inTrash(const std::string& root, const std::string& current) {
  return !root.empty() && withoutTrailingSeparator(current) == joinPath(root, kTrashName);
}

}  // namespace ql
