#pragma once

#include "app/core/fileindex/file_status.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ql {

// One thing the walk found under the shared root: a folder (yielded before
// its contents) or a file, at the path by which it is reached (a link's own
// path, not its target's).
struct WalkItem {
  std::string path;
  bool isDir = false;
  // Files: their status (through a link), or nullopt when it could not be read.
  std::optional<FileStatus> status;
};

struct WalkResult {
  std::vector<WalkItem> items;
  // A folder could not be listed: what was not listed is unknown.
  bool failed = false;
  std::error_code firstError;
  std::string firstErrorText;
};

// Walks the tree below `root` (blocking; run it on a worker thread). Links
// are followed only when their target lies inside the root, so a link can
// never export what lies outside it; a link that leads back to a folder on
// its own branch is yielded as a folder without walking it again. A folder
// whose real path cannot be resolved is skipped silently; a folder that
// cannot be listed sets `failed`, and the walk goes on with the rest.
WalkResult walkTree(const std::string& root);

}  // namespace ql
