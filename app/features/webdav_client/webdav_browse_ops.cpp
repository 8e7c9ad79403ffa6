/*
 * Moves files between the local disk and one WebDAV connection, and measures remote folders,
 * without touching any screen. Names become request addresses through childUrl and free local
 * paths through localNameFor and freeLocalPath. Remote listings come from a RemoteLister, and the
 * one built here drops entries on other origins, so the size and save walks descend only into
 * addresses it let through. Both walks are bounded by a visited set and a depth limit. They treat
 * failure differently: measuring skips a folder, saving throws, and uploading stops and returns
 * the text in its outcome.
 */
#include "app/features/webdav_client/webdav_browse_ops.h"

#include "app/core/util/safe_name.h"
#include "app/core/webdav/webdav_exception.h"
#include "common/unique_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ql {
namespace {

// What encodeURIComponent leaves as it is besides letters and digits.
const QByteArray kComponentKeep = QByteArrayLiteral("-_.!~*'()");

QString oneLine(QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('_')).replace('/', '_'); }

}  // namespace

QString withTrailingSlash(QString url) {
  // Applying it twice changes nothing, which lets the walks use the result as a key: "/a" and
  // "/a/" count as one folder.
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  return url;
}

QString childUrl(const QString& folderUrl, const QString& name) {
  // A slash inside the name is encoded too, so "a b/c" becomes "a%20b%2Fc" and stays one segment.
  // The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
  return withTrailingSlash(folderUrl) + QString::fromLatin1(QUrl::toPercentEncoding(name, kComponentKeep));
}

bool sameOrigin(const QString& url, const QString& origin) {
  const QUrl a(url);
  const QUrl b(origin);
  const QString scheme = a.scheme().toLower();
  if (!a.isValid() || !b.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return false;
  }
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort) && a.userInfo().isEmpty();
}

QString formatRemoteSize(std::int64_t n) {
  // Units are steps of 1024 with one decimal: 1536 gives "1.5 KB". GB is tested before the last
  // line, which is left with 1048576 up to 1073741823.
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (n >= 1073741824) return QString::number(double(n) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
  return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString localNameFor(const WebDavEntry& entry) {
  if (const std::optional<QString> own = entry.localName()) return *own;
  // Flattening and trimming come before the check, so the string that is checked is exactly the
  // one returned: "a/b" is tested as "a_b".
  const QString flat = oneLine(entry.name).trimmed();
  if (isSafeName(flat.toStdString())) return flat;
  return QStringLiteral("file");
}

QString freeLocalPath(const QString& folder, const QString& name) {
  const NameParts parts = splitExtension(name.toStdString());
  std::optional<std::string> path;
  try {
    path = uniquePath(folder.toStdString(), parts.stem, parts.extension);
  } catch (const std::system_error&) {
    // A file system error ends like a search without a result, as the WebDavException below, whose
    // message failureText can show.
    path.reset();
  }
  if (!path) throw WebDavException(QStringLiteral("no free name for ") + name);
  return QString::fromStdString(*path);
}

namespace {

QCoro::Task<std::vector<WebDavEntry>> listConfined(SharedDavClient client, QString origin, QString folderUrl) {
  // This must come before the request, since the client would otherwise contact a foreign address
  // given by the caller.
  if (!sameOrigin(folderUrl, origin)) throw WebDavException(QStringLiteral("address outside the connection"));
  std::vector<WebDavEntry> listed = co_await client->list(folderUrl);
  const QString self = withTrailingSlash(folderUrl);
  // A WebDAV listing normally includes the folder itself. Both sides get a trailing slash, so it
  // is recognised whichever form the server uses.
  std::erase_if(listed,
                [&](const WebDavEntry& e) { return withTrailingSlash(e.href) == self || !sameOrigin(e.href, origin); });
  co_return listed;
}

}  // namespace

RemoteLister confinedLister(SharedDavClient client, QString origin) {
  // The coroutine takes copies: the lambda may be gone before it ends.
  return [client = std::move(client), origin](QString folderUrl) {
    return listConfined(client, origin, std::move(folderUrl));
  };
}

QCoro::Task<RemoteSize> computeRemoteSize(RemoteLister list, WebDavEntry entry, int maxDepth) {
  RemoteSize total;
  if (!entry.isDir) {
    // A file without a reported size adds no bytes but is still counted.
    total.bytes = entry.size.value_or(0);
    total.files = 1;
    co_return total;
  }
  std::set<QString> visited;
  // Depth first, one folder at a time: the stack holds folders and depths.
  std::vector<std::pair<QString, int>> pending{{withTrailingSlash(entry.href), 0}};
  while (!pending.empty()) {
    const QString folder = pending.back().first;
    const int depth = pending.back().second;
    pending.pop_back();
    // The starting folder has depth 0, so a limit of 1 lists it and its direct subfolders. Depth
    // is tested first: a folder refused for depth is not marked as visited and can still be listed
    // when reached by a shorter way.
    if (depth > maxDepth || !visited.insert(folder).second) continue;
    std::vector<WebDavEntry> listed;
    try {
      listed = co_await list(folder);
    } catch (const std::exception&) {
      continue;
    }
    // Reversed, so the first subfolder is walked first.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
      if (it->isDir) {
        pending.emplace_back(withTrailingSlash(it->href), depth + 1);
      } else {
        total.bytes += it->size.value_or(0);
        ++total.files;
      }
    }
  }
  co_return total;
}

namespace {

// Recursive step of saveEntryTo. The references are safe to hold across the awaits because each
// caller awaits the call and keeps the referenced objects in its own frame.
QCoro::Task<int> saveInto(const SharedDavClient& client, const RemoteLister& list, WebDavEntry entry,
                          QString localFolder, int depthLeft, std::set<QString>& visited) {
  const QString name = localNameFor(entry);
  if (!entry.isDir) {
    // The download replaces its destination once verified: the free name
    // is taken first, so no local file is ever replaced.
    const QString destination = freeLocalPath(localFolder, name);
    co_await client->download(entry.href, destination);
    co_return 1;
  }
  // An existing local folder is not merged into; the remote one gets a free name beside it.
  const QString folder = freeLocalPath(localFolder, name);
  if (!QDir().mkpath(folder)) throw WebDavException(QStringLiteral("cannot make ") + folder);
  const QString href = withTrailingSlash(entry.href);
  // The local folder already exists here, so a remote folder at the limit or seen before leaves an
  // empty one and adds nothing to the count. With a limit of 1, the entry's own files are saved
  // and its subfolders are made empty.
  if (depthLeft <= 0 || !visited.insert(href).second) co_return 0;
  const std::vector<WebDavEntry> listed = co_await list(href);
  int saved = 0;
  for (const WebDavEntry& child : listed) {
    const int n = co_await saveInto(client, list, child, folder, depthLeft - 1, visited);
    saved += n;
  }
  co_return saved;
}

QCoro::Task<void> uploadOne(const SharedDavClient& client, QString folderUrl, QFileInfo info, UploadOutcome& outcome) {
  // This has to precede isDir, which follows links and would report a link to a folder as a
  // folder.
  if (info.isSymLink()) co_return;
  if (info.isDir()) {
    const QString url = withTrailingSlash(childUrl(folderUrl, info.fileName()));
    // The collection must exist before anything is put into it, so its creation is awaited first.
    // If it throws, the folder is not counted.
    co_await client->mkcol(url);
    ++outcome.folders;
    const QFileInfoList children =
        QDir(info.filePath())
            .entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                           QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& child : children) {
      co_await uploadOne(client, url, child, outcome);
    }
    co_return;
  }
  // Missing paths and special files such as sockets are skipped without an error or a count.
  if (!info.isFile()) co_return;
  co_await client->upload(childUrl(folderUrl, info.fileName()), info.filePath());
  ++outcome.files;
}

}  // namespace

QCoro::Task<int> saveEntryTo(SharedDavClient client, RemoteLister list, WebDavEntry entry, QString localFolder,
                             int maxDepth) {
  std::set<QString> visited;
  // The visited set lives in this frame, so it is shared by the whole recursion and starts empty
  // for each saved entry.
  const int saved = co_await saveInto(client, list, std::move(entry), std::move(localFolder), maxDepth, visited);
  co_return saved;
}

QCoro::Task<UploadOutcome> uploadLocalPaths(SharedDavClient client, QString folderUrl, QStringList paths) {
  UploadOutcome outcome;
  for (const QString& path : paths) {
    try {
      // The outcome is filled by reference, so counts made before a throw survive. If the second
      // of three single files fails, files is 1 and the third is not tried.
      co_await uploadOne(client, folderUrl, QFileInfo(path), outcome);
    } catch (const std::exception& e) {
      // Other exception types give an empty text, yet the optional is set: test whether it has a
      // value, not whether the text is empty.
      outcome.failure = failureText(e, QString());
      break;
    }
  }
  co_return outcome;
}

QString failureText(const std::exception& e, const QString& fallback) {
  if (const auto* dav = dynamic_cast<const WebDavException*>(&e)) return dav->message();
  return fallback;
}

std::optional<QString> privateFolder(const QString& base, const QString& name) {
  if (base.isEmpty() || !isSafeName(name.toStdString())) return std::nullopt;
  if (!QDir().mkpath(base)) return std::nullopt;
  const QString path = QDir(base).filePath(name);
  const QByteArray native = QFile::encodeName(path);
  // An existing path is accepted for now; the checks on the opened handle decide whether it may be
  // used.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Opened without following a link, then checked through the handle: what
  // is checked is what is used.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // Any group or other permission bit triggers the tightening: 0755 & 077 is 055, so the mode
  // becomes 0700, while a folder already at 0700 is left alone.
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return path;
}

}  // namespace ql
