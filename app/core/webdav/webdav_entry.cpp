/*
 * Accepts a server's name unchanged or refuses it, never rewriting it.
 */
#include "app/core/webdav/webdav_entry.h"

#include "app/core/util/safe_name.h"

namespace ql {

std::optional<QString> WebDavEntry::localName() const {
  if (!isSafeName(name.toStdString())) return std::nullopt;
  return name;
}

}  // namespace ql
