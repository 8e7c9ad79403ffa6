#pragma once

#include "app/core/util/fs_links.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ql {

// One entry of a folder as the browser shows it: links to folders and to
// files already shown as what they lead to.
struct FolderEntry {
  std::string path;
  std::string name;
  EntityKind kind = EntityKind::other;
  std::int64_t size = 0;     // files only
  std::int64_t mtimeMs = 0;  // files only, since the Unix epoch

  bool folder() const { return kind == EntityKind::folder; }
  bool operator==(const FolderEntry&) const = default;
};

struct FolderListing {
  std::vector<FolderEntry> entries;
  // Why the folder could not be read (whole or in part); the entries read
  // before the failure are kept, unsorted.
  std::string error;
  int errorCode = 0;
};

// The direct children of `folder` in display order (trash last, folders
// first, then lower-case names), links not followed but resolved; hidden
// names left out unless `showHidden`.
FolderListing listFolder(const std::string& folder, bool showHidden);

// What the poll compares: per child in path order, "name|size|mtime-ms;"
// for a file and "name/;" for anything else, with the listing's hidden
// rule. An error ends the walk; what was built so far is the answer.
std::string folderSignature(const std::string& folder, bool showHidden);

}  // namespace ql
