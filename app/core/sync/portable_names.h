#pragma once

// Names the account's other devices cannot store or keep apart. Windows (the
// product's home) refuses ? * " < > | in a name, and a folder there cannot
// hold two names that differ only in letter case or Unicode normalisation; a
// right-to-left override disguises a name's real ending; a name that is not
// valid UTF-8 reaches the index with U+FFFD in place of its bytes and names
// no file anywhere. Such a path stays on the device that has it and is left
// out of the exchange, with a status line that names it: it is never renamed
// and never deleted.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct UnportablePath {
  std::string path;
  std::string reason;  // "<path>: <reason>" is the status line
};

// Why `path` (relative, "/"-separated) cannot travel, or empty when it can.
std::string unportableReason(std::string_view path);

// The paths of `paths` that cannot travel: by their own name, or, for those
// also in `live` (the ones that exist on some device; a deleted path's
// record is no twin), as twins of another path of `live` or of a folder
// above one (every member of a twin group is listed, each naming one other).
std::vector<UnportablePath> unportablePaths(const std::set<std::string>& paths, const std::set<std::string>& live);

}  // namespace ql
