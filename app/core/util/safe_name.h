#pragma once

// The one check for file and folder names that come from outside: request
// paths, peers' indexes, archive entries, include lines. A name that passes
// can be joined below a folder without leaving it and can be stored on every
// desktop file system we serve (Windows included), so a peer never receives a
// name it cannot create.

#include <string_view>

namespace ql {

// One path segment: not empty, not "." or "..", no "/", "\" or NUL, no ":"
// (drive letters and alternate data streams), no control character, no
// trailing dot or blank, and not a Windows device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension, in any letter case).
bool isSafeName(std::string_view name);

// A relative path of safe names joined with "/": no leading "/", no empty
// segment. The empty path (the root itself) is not a safe relative path.
bool isSafeRelativePath(std::string_view path);

}  // namespace ql
