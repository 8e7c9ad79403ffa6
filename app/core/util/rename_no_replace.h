#pragma once

#include <string>

namespace ql {

// Renames `from` to `to` only when nothing (not even a dangling link) is at
// `to`: 0, or an errno value (EEXIST when the name is taken). Every rename and
// move of the user's files goes through here, because rename(2) silently
// replaces what is at the target.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace ql
