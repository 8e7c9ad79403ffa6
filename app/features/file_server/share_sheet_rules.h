#pragma once

// What the folder share sheet shows for one folder of the browser: whether
// it is the root (its title and view-only switch follow the server then),
// and the links of the folders below it. Paths are compared by
// subpathUnder (app/core/slot/folder_share.h): separators in runs
// count once, letter case counts.

#include "app/core/slot/folder_share.h"

#include <string>
#include <vector>

namespace ql {

// The folder is the root itself (a trailing or doubled separator aside).
bool isShareRoot(const std::string& root, const std::string& folder);

// The shares of folders below `folder`, without the share `exceptId` (the
// sheet's own), by sub-path in ordinal order: at the root every sub-folder
// share; for a folder outside the root (or differing in case), none.
std::vector<FolderShare> sharesBelow(const std::vector<FolderShare>& shares, const std::string& root,
                                     const std::string& folder, const std::string& exceptId);

}  // namespace ql
