#pragma once

#include <string>

namespace ql {

// What a listed entry is, links already resolved for display.
enum class EntityKind { file, folder, link, other };

// The kind a listing shows for `path`, looked at without following links
// first: a link that leads (through any chain) to a folder shows as a
// folder, one that leads to a file as a file; a dangling link, or one to
// anything else, stays a link. Entries that are not links keep their kind;
// a path that is gone answers `other`.
EntityKind resolveLinkEntity(const std::string& path);

}  // namespace ql
