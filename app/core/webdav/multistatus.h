#pragma once

#include "app/core/webdav/webdav_entry.h"

#include <QString>

#include <vector>

namespace ql {

// The children of `folderUrl` in a PROPFIND (Depth 1) multistatus answer of
// any WebDAV server: elements are matched by local name in any namespace, the
// shallowest response is the folder itself wherever it stands, a repeated
// last segment keeps its first response, names starting with "." are left
// out, and hrefs are rebuilt from `folderUrl` (the server's own are not
// trusted to point below it). Folders first, then by lower-cased name.
// Throws WebDavException("Неверный ответ сервера (не WebDAV?)") for text that
// is not well-formed XML.
std::vector<WebDavEntry> parseMultistatus(const QString& xml, const QString& folderUrl);

}  // namespace ql
