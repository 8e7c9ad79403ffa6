// The WebDAV methods: OPTIONS, PROPFIND, MKCOL, PUT, DELETE, MOVE, LOCK and
// PROPPATCH.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/st_ignore.h"
#include "app/core/fileserver/owner_call.h"
#include "app/core/fileserver/webdav_handler.h"
#include "app/core/util/text_decoding.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <functional>
#include <optional>

namespace ql {

using namespace webdav;

namespace {

constexpr qsizetype kPropfindBodyLimit = 1024 * 1024;

std::string httpDate(const QDateTime& t) {
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString();
}

// Whether an absolute destination names the server the request reached
// (`host`, the Host field): same host name, same port (the scheme's default
// where either leaves it out). A destination without a host, or a request
// without Host (the relay and the peer bridge hand requests over without
// one), is this server's.
bool sameServer(const QUrl& destination, const std::string& host) {
  if (destination.host().isEmpty() || host.empty()) return true;
  const int defaultPort = destination.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
  const QUrl reached(QStringLiteral("http://") + QString::fromStdString(host) + QLatin1Char('/'));
  if (!reached.isValid() || reached.host().isEmpty()) return false;
  return reached.host() == destination.host() && reached.port(defaultPort) == destination.port(defaultPort);
}

bool exists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// rename(2): replaces a file at the target in one step.
bool renameOver(const QString& from, const QString& to) {
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Removes a file, a link (never what it points to) or a folder tree.
bool removeItem(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
  return QDir(path).removeRecursively();
}

// A DELETE's work on the owner's thread, where the trash and the index
// live: false when the item could not go to the trash.
QCoro::Task<bool> deleteAndRecord(std::shared_ptr<const RequestContext> ctx, std::string path) {
  if (ctx->trash) {
    // What goes is collected first, the index is marked only after the move
    // succeeded.
    const bool moved = co_await deleteToTrashAndMarkIndex(path, ctx->index, ctx->trash);
    co_return moved;
  }
  // The walk and the removal of a whole tree run on a worker, not on the
  // owner's thread (the window's). The worker gets a plain pointer: the
  // context holds the index until the request ends, and the index must be
  // released on its owner's thread.
  QFuture<std::optional<std::vector<DoomedPath>>> removal =
      QtConcurrent::run([path, walked = ctx->index.get()]() -> std::optional<std::vector<DoomedPath>> {
        std::vector<DoomedPath> doomed = FileTrash::doomedPathsOf(path, walked);
        if (!removeItem(QString::fromStdString(path))) return std::nullopt;
        return doomed;
      });
  std::optional<std::vector<DoomedPath>> doomed = co_await removal;
  if (!doomed) throw std::runtime_error("cannot delete");
  co_await FileTrash::markDeletedInIndex(ctx->index, std::move(*doomed));
  co_return true;
}

// The hashes of `paths` from the request's cache, on the owner's thread.
QCoro::Task<std::vector<FileHashCache::Hashed>> hashAll(std::shared_ptr<const RequestContext> ctx,
                                                        std::vector<std::string> paths) {
  FileHashCache& cache = ctx->hashes ? *ctx->hashes : FileHashCache::instance();
  std::vector<FileHashCache::Hashed> out;
  auto hashes = cache.hashMany(std::move(paths));
  for (auto it = co_await hashes.begin(); it != hashes.end(); co_await ++it) out.push_back(*it);
  co_return out;
}

}  // namespace

QCoro::Task<void> WebDavHandler::options(HttpExchange& ex) const {
  HttpHeaders headers;
  headers.emplace_back("DAV", "1, 2");
  headers.emplace_back("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, PROPPATCH, MKCOL, MOVE, LOCK, UNLOCK");
  headers.emplace_back("MS-Author-Via", "DAV");
  co_await answer(ex, 200, std::move(headers));
}

QCoro::Task<void> WebDavHandler::propfind(HttpExchange& ex, Request& r) const {
  const QFileInfo target(r.path);
  if (!target.exists()) {
    co_await ex.drainBody();
    co_await answer(ex, 404);
    co_return;
  }
  const std::string depth = ex.request().header("Depth").value_or("1");
  QByteArray bodyText;
  bool whole = true;
  while (true) {
    QByteArray piece = co_await ex.readBody();
    if (piece.isEmpty()) break;
    // Only the word matters; a huge body is read but not kept.
    if (bodyText.size() < kPropfindBodyLimit)
      bodyText += piece;
    else
      whole = false;
  }
  // The body is read as UTF-8 text; one that is not text asks for nothing.
  // (Of a body too large to keep, only the kept part is looked at.)
  const bool isText =
      whole ? isValidUtf8(std::string_view(bodyText.constData(), static_cast<std::size_t>(bodyText.size()))) : true;
  const bool wantHashes = isText && bodyText.contains("contenthash");

  // The rows first; the hashes of all file rows are then read together, in
  // parallel and off the event loop, before the document is written.
  struct Row {
    QFileInfo info;
    std::vector<std::string> segs;
    bool isRoot = false;
    std::optional<std::string> hash;
  };
  std::vector<Row> rows;
  rows.push_back(Row{target, r.segments, r.segments.empty(), std::nullopt});
  if (target.isDir() && depth != "0") {
    const QFileInfoList children = QDir(r.path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& child : children) {
      const std::string name = child.fileName().toStdString();
      if (name.starts_with('.')) continue;
      auto segs = r.segments;
      segs.push_back(name);
      rows.push_back(Row{child, std::move(segs), false, std::nullopt});
    }
  }
  if (wantHashes) {
    std::vector<std::string> paths;
    std::vector<std::size_t> rowOf;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].info.isDir()) continue;
      paths.push_back(rows[i].info.absoluteFilePath().toStdString());
      rowOf.push_back(i);
    }
    if (!paths.empty()) {
      // The hash cache belongs to the owner's thread; its reads run on the
      // hashing threads, and this connection's thread serves others meanwhile.
      std::function<QCoro::Task<std::vector<FileHashCache::Hashed>>()> reading =
          [ctx = ctx_, paths = std::move(paths)] { return hashAll(ctx, paths); };
      const std::vector<FileHashCache::Hashed> hashed =
          co_await onOwner<std::vector<FileHashCache::Hashed>>(ctx_->owner, std::move(reading));
      for (const FileHashCache::Hashed& h : hashed) rows[rowOf[h.index]].hash = h.hash;
    }
  }

  std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:n=\"urn:quilvpn\">";
  for (const Row& row : rows) {
    const QFileInfo& info = row.info;
    const bool folder = info.isDir();
    const std::string name = row.isRoot ? std::string("/") : row.segs.back();
    doc += "<D:response><D:href>" + WebDavServer::xml(WebDavServer::href(row.segs, folder, r.prefix)) +
           "</D:href><D:propstat><D:prop>";
    doc += "<D:displayname>" + WebDavServer::xml(name) + "</D:displayname>";
    doc += "<D:getlastmodified>" + httpDate(info.lastModified()) + "</D:getlastmodified>";
    if (folder) {
      doc += "<D:resourcetype><D:collection/></D:resourcetype>";
    } else {
      doc += "<D:resourcetype/><D:getcontentlength>" + std::to_string(info.size()) + "</D:getcontentlength>";
      doc += "<D:getcontenttype>" + WebDavServer::mime(name) + "</D:getcontenttype>";
      if (row.hash && row.hash->size() == 64) doc += "<n:contenthash>" + *row.hash + "</n:contenthash>";
    }
    doc += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  doc += "</D:multistatus>";
  co_await answerBody(ex, 207, "application/xml; charset=utf-8", QByteArray::fromStdString(doc), false);
}

QCoro::Task<void> WebDavHandler::mkcol(HttpExchange& ex, Request& r) const {
  if (ServiceDirs::nestedInside(QString::fromStdString(joinSegments(r.segments)))) {
    co_await answer(ex, 403);
    co_return;
  }
  if (r.segments.empty() || exists(r.path)) {
    co_await answer(ex, 405);
    co_return;
  }
  // A missing parent is 409 Conflict (RFC 4918): clients such as rclone
  // create the parents on that answer, while a 500 ends their upload.
  if (!QFileInfo(QFileInfo(r.path).absolutePath()).isDir()) {
    co_await answer(ex, 409);
    co_return;
  }
  if (!QDir().mkdir(r.path)) throw std::runtime_error("cannot create the folder");
  co_await answer(ex, 201);
}

QCoro::Task<void> WebDavHandler::put(HttpExchange& ex, Request& r) const {
  std::optional<FsE2eCrypto> key;
  if (r.flag("enc")) {
    key = crypto();
    if (!key) {
      co_await answer(ex, 400);
      co_return;
    }
  }
  // Reserved service folders live only at the top, as for MKCOL.
  if (!r.segments.empty() && ServiceDirs::nestedInside(QString::fromStdString(joinSegments(r.segments)))) {
    co_await answer(ex, 403);
    co_return;
  }
  const QFileInfo info(r.path);
  const QString parent = info.absolutePath();
  if (!QDir().mkpath(parent)) throw std::runtime_error("cannot create the parent folder");
  const bool existed = info.exists() && !info.isDir();
  // A folder (the request root included) cannot take a file body: the write
  // fails like any other failed file operation, which clients know as 500.
  if (info.isDir()) throw std::runtime_error("a folder is in the way");

  // The body goes to a hidden ".part" file beside the target (the scan and
  // the sync ignore both marks) and replaces the target only when complete,
  // so a broken upload never leaves a truncated file in place of the old one.
  QTemporaryFile tmp(parent + QStringLiteral("/.quilvpn-upload-XXXXXX.part"));
  if (!tmp.open()) throw std::runtime_error("cannot create the upload file");
  std::optional<FsE2eCrypto::Decryptor> dec;
  if (key) dec.emplace(*key);
  while (true) {
    QByteArray piece = co_await ex.readBody();
    if (piece.isEmpty()) break;
    const QByteArray plain = dec ? dec->update(piece) : piece;
    if (!plain.isEmpty() && tmp.write(plain) != plain.size()) throw std::runtime_error("cannot write the upload");
  }
  if (!tmp.flush()) throw std::runtime_error("cannot write the upload");
  tmp.setPermissions(
      existed ? QFile::permissions(r.path)
              : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

  if (existed && r.flag("conflict") && ctx_->trash) {
    std::function<QCoro::Task<bool>()> keepOld = [trash = ctx_->trash, old = r.path.toStdString()] {
      return trash->moveIn(old);
    };
    co_await onOwner<bool>(ctx_->owner, std::move(keepOld));  // a failure leaves the old file to be replaced, as asked
  }
  if (!renameOver(tmp.fileName(), r.path)) throw std::runtime_error("cannot move the upload into place");
  tmp.setAutoRemove(false);
  const int status = existed ? 204 : 201;
  co_await answer(ex, status);
}

QCoro::Task<void> WebDavHandler::del(HttpExchange& ex, Request& r) const {
  if (!exists(r.path)) {
    co_await answer(ex, 404);
    co_return;
  }
  // Deleting the request root would delete the shared folder itself.
  if (r.segments.empty()) {
    co_await answer(ex, 403);
    co_return;
  }
  // The trash and the index belong to the owner's thread: the deletion and
  // its record run there.
  std::function<QCoro::Task<bool>()> deletion = [ctx = ctx_, path = r.path.toStdString()] {
    return deleteAndRecord(ctx, path);
  };
  const bool deleted = co_await onOwner<bool>(ctx_->owner, std::move(deletion));
  if (!deleted) {
    co_await answer(ex, 500);
    co_return;
  }
  co_await answer(ex, 204);
}

QCoro::Task<void> WebDavHandler::move(HttpExchange& ex, Request& r) const {
  const auto destination = ex.request().header("Destination");
  if (!destination) {
    co_await answer(ex, 400);
    co_return;
  }
  const QUrl url(QString::fromStdString(*destination));
  auto segs = WebDavServer::safeSegments(url.path(QUrl::FullyEncoded).toStdString());
  if (!url.isValid() || !segs) {
    co_await answer(ex, 400);
    co_return;
  }
  // A destination on another server cannot be reached from here (RFC 4918,
  // 9.9.4); moving it into this tree instead would put it where the client
  // never asked. Behind a proxy (a published prefix) the destination names
  // the proxy, which this server cannot know.
  if (!sameServer(url, ex.request().headerOr("Host")) && ex.request().headerOr("X-Forwarded-Prefix").empty()) {
    co_await answer(ex, 502);
    co_return;
  }
  const std::vector<std::string> destSegs = WebDavServer::stripPrefix(std::move(*segs), r.prefix);
  const QString dest = fsPathFor(r, destSegs);
  if (r.confined && !staysInside(r.root, dest)) {
    co_await answer(ex, 403);
    co_return;
  }
  // Only a file or a folder moves (links followed to tell): a dangling link
  // or a special file is no source.
  if (const QFileInfo source(r.path); !source.isFile() && !source.isDir()) {
    co_await answer(ex, 404);
    co_return;
  }
  // The request root cannot move, nothing moves onto itself or into its own
  // subtree, and service folders stay at the top.
  const std::string src = joinSegments(r.segments);
  const std::string dst = joinSegments(destSegs);
  if (r.segments.empty() || destSegs.empty() || src == dst || dst.starts_with(src + "/") ||
      ServiceDirs::nestedInside(QString::fromStdString(dst))) {
    co_await answer(ex, 403);
    co_return;
  }
  const bool replaced = exists(dest);
  if (replaced && ctx_->trash) {
    // When the old item cannot go to the trash, keep both rather than
    // renaming over it.
    std::function<QCoro::Task<bool>()> keepOld = [trash = ctx_->trash, old = dest.toStdString()] {
      return trash->moveIn(old);
    };
    const bool moved = co_await onOwner<bool>(ctx_->owner, std::move(keepOld));
    if (!moved) {
      co_await answer(ex, 500);
      co_return;
    }
  }
  if (!renameOver(r.path, dest)) throw std::runtime_error("cannot move");
  const int status = replaced ? 204 : 201;
  co_await answer(ex, status);
}

QCoro::Task<void> WebDavHandler::lock(HttpExchange& ex, Request&) const {
  std::string path = ex.request().target;
  path = path.substr(0, path.find('?'));
  const std::string token = "opaquelocktoken:quilvpn-" + std::to_string(std::hash<std::string>{}(path));
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery><D:activelock>"
      "<D:locktype><D:write/></D:locktype><D:lockscope><D:exclusive/></D:lockscope><D:depth>infinity</D:depth>"
      "<D:timeout>Second-3600</D:timeout><D:locktoken><D:href>" +
      token + "</D:href></D:locktoken></D:activelock></D:lockdiscovery></D:prop>";
  HttpHeaders headers;
  headers.emplace_back("Lock-Token", "<" + token + ">");
  co_await answerBody(ex, 200, "application/xml; charset=utf-8", QByteArray::fromStdString(body), false,
                      std::move(headers));
}

QCoro::Task<void> WebDavHandler::proppatch(HttpExchange& ex, Request& r) const {
  co_await ex.drainBody();
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" +
      WebDavServer::xml(WebDavServer::href(r.segments, false, r.prefix)) +
      "</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
  co_await answerBody(ex, 207, "application/xml; charset=utf-8", QByteArray::fromStdString(body), false);
}

}  // namespace ql
