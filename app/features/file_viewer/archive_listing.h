#pragma once

// What the archive browser shows at one level of an archive.

#include "app/core/archive/archive_reader.h"

#include <string>
#include <vector>

namespace ql {

struct ArchiveLevel {
  std::vector<std::string> folders;  // names, in character-code order
  std::vector<std::size_t> files;    // indexes into the entries, by lower-cased full name
};

// The folders and files directly below `prefix` ("" for the root, else
// folder names joined and ended with "/"), by normalised names. A folder is
// listed when any entry lies below it, whether or not it has an entry of its
// own; directory entries are never files; entries whose names are not
// listable (isListableEntryName) are left out.
ArchiveLevel archiveLevel(const std::vector<ArchiveEntry>& entries, const std::string& prefix);

// One level up from `prefix`: "a/b/" gives "a/", "a/" gives "".
std::string archiveParentPrefix(const std::string& prefix);

}  // namespace ql
