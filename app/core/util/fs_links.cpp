#include "app/core/util/fs_links.h"

#include <sys/stat.h>

namespace ql {
namespace {

EntityKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntityKind::folder;
  if (S_ISREG(mode)) return EntityKind::file;
  if (S_ISLNK(mode)) return EntityKind::link;
  return EntityKind::other;
}

}  // namespace

EntityKind resolveLinkEntity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntityKind::other;
  if (!S_ISLNK(st.st_mode)) return kindOf(st.st_mode);
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return EntityKind::link;
  const EntityKind resolved = kindOf(target.st_mode);
  return resolved == EntityKind::other ? EntityKind::link : resolved;
}

}  // namespace ql
