#pragma once

// The remote folder browser's work on one connection, free of any screen:
// address rules, the size walk, saving remote entries to the local disk and
// putting local files and folders into a remote folder. The browser's
// view-model (webdav_browse_model.h) and the benchmark's probe drive these.

#include "app/core/webdav/webdav_dav_client.h"
#include "app/core/webdav/webdav_entry.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ql {

// `url` with "/" appended when it does not end in one.
QString withTrailingSlash(QString url);
// The folder URL followed by `name` percent-encoded as one path segment
// (what a browser's encodeURIComponent leaves alone stays as it is).
QString childUrl(const QString& folderUrl, const QString& name);
// Whether `url` is an http(s) address on the scheme, host and port of
// `origin`. Credentials go only to the connection's own server: every
// address the browser requests is checked against its root first.
bool sameOrigin(const QString& url, const QString& origin);

// The size as the browser shows it: "512 B", "1.5 KB", "1.0 MB", "2.0 GB".
QString formatRemoteSize(std::int64_t bytes);

// The local name a remote entry is saved under: its own name when it passes
// the shared check, else the name with "/" and "\" turned into "_" and
// trimmed when that passes, else "file". A server's free text (" ..",
// "../x") never becomes a path step out of the destination.
QString localNameFor(const WebDavEntry& entry);
// A free path for `name` in `folder` ("a.txt", "a (2).txt", ...): nothing
// already there is ever replaced. Throws WebDavException when none is free.
QString freeLocalPath(const QString& folder, const QString& name);

// A listing confined to the connection's origin, without the folder itself.
using RemoteLister = std::function<QCoro::Task<std::vector<WebDavEntry>>(QString folderUrl)>;
// The lister and the transfers below hold the client: they may run on after
// the browser that started them is gone (its client closed, so they fail).
using SharedDavClient = std::shared_ptr<WebDavDavClient>;
RemoteLister confinedLister(SharedDavClient client, QString origin);

struct RemoteSize {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  bool operator==(const RemoteSize&) const = default;
};
// How deep the size walk goes below the entry it starts from. A server can
// answer every folder with a new subfolder, so the visited set alone does
// not end the walk.
inline constexpr int kMaxRemoteDepth = 64;
// A file: its size and one. A folder: the files below it, depth first, one
// listing at a time; a folder seen before or deeper than the limit is not
// listed, and one whose listing fails is left out silently.
QCoro::Task<RemoteSize> computeRemoteSize(RemoteLister list, WebDavEntry entry, int maxDepth = kMaxRemoteDepth);

// Downloads `entry` into `localFolder` under a free name (a folder with
// everything below it, to the same depth limit as the size walk). The number
// of files saved. The first failure throws (what was saved stays).
QCoro::Task<int> saveEntryTo(SharedDavClient client, RemoteLister list, WebDavEntry entry, QString localFolder,
                             int maxDepth = kMaxRemoteDepth);

struct UploadOutcome {
  int files = 0;
  int folders = 0;
  // The first failure's user-facing text; the rest was not sent.
  std::optional<QString> failure;
};
// PUTs each local file into `folderUrl` under its own name; a local folder
// is made there with MKCOL and filled the same way (links are not
// followed). Stops at the first failure. Uploads stream from the disk.
QCoro::Task<UploadOutcome> uploadLocalPaths(SharedDavClient client, QString folderUrl, QStringList paths);

// The user-facing text of a failure: a WebDavException's own message, else
// `fallback`.
QString failureText(const std::exception& e, const QString& fallback);

// A folder only this user can enter: `base`/`name`, made with mode 0700 when
// missing. None when it is a link, not a folder, owned by someone else, or
// cannot be made or tightened.
std::optional<QString> privateFolder(const QString& base, const QString& name);

}  // namespace ql
