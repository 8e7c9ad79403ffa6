/*
 * Builds a changed copy of a file server's configuration; a field that is set wins even when it
 * holds empty text, 0 or false, so values can be cleared.
 */
#include "app/core/slot/file_server_config.h"

namespace ql {

FileServerConfig FileServerConfig::copyWith(const Changes& c) const {
  FileServerConfig next = *this;
  if (c.rootPath) next.rootPath = *c.rootPath;
  if (c.username) next.username = *c.username;
  if (c.password) next.password = *c.password;
  if (c.port) next.port = *c.port;
  if (c.remoteEnabled) next.remoteEnabled = *c.remoteEnabled;
  if (c.remoteAutoOffMinutes) next.remoteAutoOffMinutes = *c.remoteAutoOffMinutes;
  if (c.readOnly) next.readOnly = *c.readOnly;
  return next;
}

}  // namespace ql
