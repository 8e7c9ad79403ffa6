#pragma once

#include <string>

namespace ql {

// Path helpers of the folder browser and the destination picker. Paths are
// native (a "/" separator here); one trailing separator is tolerated
// wherever a folder path is taken, as roots are stored both ways.

// `path` with one trailing separator dropped ("/" itself stays).
std::string withoutTrailingSeparator(const std::string& path);
// The last component ("" for "/").
std::string entryName(const std::string& path);
// The folder, one separator, the name.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder above `path` ("/" for a top-level entry).
std::string parentPath(const std::string& path);
// True when `path` is `folder` itself or lies below it.
bool isSameOrInside(const std::string& path, const std::string& folder);
// The browser is at its root: no root, or the same folder (exact, each
// with one trailing separator dropped).
bool atRoot(const std::string& root, const std::string& current);
// The folder shown is the trash folder at the top of the root (not a
// folder inside it).
bool inTrash(const std::string& root, const std::string& current);

}  // namespace ql
