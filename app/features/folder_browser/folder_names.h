#pragma once

#include <string>

namespace ql {

// A typed name made a single path component for the browser's new folders
// and renames: trimmed, every "/" and "\" replaced by "_". Anything else the
// file system refuses makes the operation fail.
std::string sanitizeEntryName(const std::string& typed);

// The destination picker's stricter rule for a new folder: trimmed, every
// \ / : * ? " < > | and every ".." removed, trimmed again (the name also
// has to be valid on the account's Windows devices).
std::string sanitizePickedFolderName(const std::string& typed);

}  // namespace ql
