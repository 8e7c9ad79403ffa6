#pragma once

#include <string_view>

namespace ql {

// Names the file browsers leave out unless hidden files are shown: dot names
// and the Windows shell's "desktop.ini" and "thumbs.db" in any letter case.
bool isHiddenName(std::string_view name);

}  // namespace ql
