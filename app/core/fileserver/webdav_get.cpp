// GET and HEAD: the sync endpoints, files (plain or encrypted, one byte
// range), folder ZIP; the router also hands folders to the listing and the
// page, and files to thumbnails and the remux (webdav_web.cpp).

#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/owner_call.h"
#include "app/core/fileserver/web/remux_stream.h"
#include "app/core/fileserver/web/thumbnail.h"
#include "app/core/fileserver/webdav_handler.h"
#include "app/core/fileserver/zip_archive.h"
#include "app/core/util/file_view_types.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <charconv>

namespace ql {

using namespace webdav;

namespace {

std::optional<std::int64_t> parseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// The index's sync answer, read on the index's own thread.
QCoro::Task<OrderedJson> readIndex(std::shared_ptr<FolderIndex> index, bool versionOnly, bool folders) {
  if (versionOnly) co_return index->versionAnswer();
  co_return index->toWire(folders);
}

}  // namespace

std::string WebDavServer::mime(std::string_view name) { return mimeTypeOf(name); }

std::string WebDavServer::asciiName(std::string_view name) {
  std::string out;
  for (QChar c : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))) {
    const char16_t u = c.unicode();
    out.push_back(u < 0x20 || u > 0x7e || u == '"' ? '_' : static_cast<char>(u));
  }
  return out;
}

std::optional<WebDavServer::ByteRange> WebDavServer::parseRange(std::string_view header, std::int64_t length) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view spec = header.substr(6);
  spec = spec.substr(0, spec.find(','));  // only the first range of a list is served
  while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = spec.substr(0, dash);
  const std::string_view b = spec.substr(dash + 1);
  ByteRange r;
  if (a.empty()) {
    // A suffix range: the last n bytes (RFC 9110).
    const auto n = parseDecimal(b);
    if (!n) return std::nullopt;
    if (*n == 0 || length == 0) return ByteRange{0, -1};
    r.first = std::max<std::int64_t>(0, length - *n);
    r.last = length - 1;
    return r;
  }
  const auto first = parseDecimal(a);
  if (!first) return std::nullopt;  // not a range we understand: the whole file
  r.first = *first;
  if (b.empty()) {
    r.last = length - 1;
  } else {
    const auto last = parseDecimal(b);
    if (!last) return std::nullopt;
    r.last = std::min(*last, length - 1);
  }
  return r;
}

QCoro::Task<void> WebDavHandler::get(HttpExchange& ex, Request& r, bool head) const {
  if (r.flag("syncindex")) {
    co_await syncIndex(ex, r, r.flag("ver"));
    co_return;
  }
  const QFileInfo info(r.path);
  // Only files and folders are served: opening a pipe or a device would wait
  // on it and hold every other request with it.
  if (!info.isFile() && !info.isDir()) {
    co_await answer(ex, 404);
    co_return;
  }
  if (info.isDir()) {
    if (r.flag("zip"))
      co_await getZip(ex, r, head);
    else if (r.flag("json"))
      co_await getDirJson(ex, r, head);
    else
      co_await getExplorer(ex, r, head);
    co_return;
  }
  // An encrypted copy wins over every other form; without a key (no
  // password) the request goes on as if "enc" were not there.
  bool encrypted = false;
  if (r.flag("enc")) {
    encrypted = crypto().has_value();
  }
  if (!encrypted) {
    const bool thumbSmall = r.flag("thumb", "1");
    const bool thumbLarge = r.flag("thumb", "2");
    if ((thumbSmall || thumbLarge) && isThumbnailImage(r.path)) {
      co_await getThumbnail(ex, r, thumbLarge, head);
      co_return;
    }
    if (r.flag("remux") && isRemuxExtension(r.path)) {
      const auto& findFfmpeg = ctx_->config.findFfmpeg;
      const std::optional<QString> ffmpeg = findFfmpeg ? findFfmpeg() : std::nullopt;
      if (ffmpeg) {
        co_await streamRemux(ex, r, *ffmpeg, head);
        co_return;
      }
    }
  }
  co_await getFile(ex, r, head);
}

QCoro::Task<void> WebDavHandler::getFile(HttpExchange& ex, Request& r, bool head) const {
  std::optional<FsE2eCrypto> key;
  if (r.flag("enc")) key = crypto();
  QFile file(r.path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the file");
  const std::int64_t length = file.size();
  const std::string name = r.segments.empty() ? std::string() : r.segments.back();
  HttpResponseHead h;
  const std::string type = WebDavServer::mime(name);
  h.set("Content-Type", type);
  h.set("accept-ranges", "bytes");
  if (key) h.set("X-QuilVPN-Enc", "1");
  // Shared files are served on the origin of the file page, which holds the
  // credentials: a browser must not guess a type, and a shared page or
  // drawing still shows but runs its scripts in an origin of its own.
  h.set("X-Content-Type-Options", "nosniff");
  if (type == "text/html" || type == "image/svg+xml" || type == "application/xml") {
    h.set("Content-Security-Policy", "sandbox");
  }
  const auto range = WebDavServer::parseRange(ex.request().headerOr("range"), length);
  if (range && !range->satisfiable()) {
    h.status = 416;
    h.set("content-range", "bytes */" + std::to_string(length));
    h.contentLength = 0;
    co_await ex.sendHead(std::move(h));
    co_return;
  }
  std::int64_t first = 0;
  std::int64_t count = length;
  if (range) {
    first = range->first;
    count = range->last - range->first + 1;
    h.status = 206;
    h.set("content-range",
          "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" + std::to_string(length));
  }
  h.contentLength = static_cast<std::uint64_t>(count + (key ? FsE2eCrypto::nonceLength : 0));
  co_await ex.sendHead(std::move(h));
  if (head) co_return;
  // A range is encrypted as a body of its own: a new nonce, then the slice
  // from the start of the key stream.
  std::optional<FsE2eCrypto::Encryptor> enc;
  if (key) {
    enc.emplace(*key);
    co_await ex.sendBody(enc->nonce());
  }
  if (!file.seek(first)) throw std::runtime_error("cannot seek");
  std::int64_t left = count;
  while (left > 0) {
    QByteArray piece = file.read(std::min<std::int64_t>(left, kFileChunk));
    if (piece.isEmpty()) throw std::runtime_error("file shrank while being sent");
    left -= piece.size();
    // (A conditional expression inside co_await miscompiles with GCC 12.)
    if (enc) piece = enc->update(piece);
    co_await ex.sendBody(std::move(piece));
  }
}

QCoro::Task<void> WebDavHandler::getZip(HttpExchange& ex, Request& r, bool head) const {
  const std::string name = r.segments.empty() ? std::string("files") : r.segments.back();
  HttpResponseHead h;
  h.set("Content-Type", "application/zip");
  h.set("Content-Disposition",
        "attachment; filename=\"" + WebDavServer::asciiName(name) + ".zip\"; filename*=UTF-8''" +
            QUrl::toPercentEncoding(QString::fromStdString(name + ".zip"), "!~*'()").toStdString());
  if (head) {
    // The size is known only once the archive exists, and a HEAD must not
    // cost a whole archive: the answer goes without a length.
    h.contentLength.reset();
    co_await ex.sendHead(std::move(h));
    co_return;
  }
  QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/quilvpn_zipXXXXXX"));
  if (!tmp.isValid()) throw std::runtime_error("no temporary folder");
  const QString archivePath = tmp.filePath(QStringLiteral("archive.zip"));
  const QString folder = r.path;
  const QString boundary = r.root;
  // The deflate runs on a worker; the future is a named local because GCC 12
  // destroys temporaries of a co_await expression twice.
  QFuture<std::string> building =
      QtConcurrent::run([folder, boundary, archivePath] { return writeFolderZip(folder, boundary, archivePath); });
  const std::string err = co_await building;
  if (!err.empty()) throw std::runtime_error(err);
  QFile file(archivePath);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the archive");
  h.contentLength = static_cast<std::uint64_t>(file.size());
  co_await ex.sendHead(std::move(h));
  while (true) {
    QByteArray piece = file.read(kFileChunk);
    if (piece.isEmpty()) break;
    co_await ex.sendBody(std::move(piece));
  }
}

QCoro::Task<void> WebDavHandler::syncIndex(HttpExchange& ex, Request& r, bool versionOnly) const {
  const RequestContext& c = *ctx_;
  // A share visitor never sees the index: it names deleted files and
  // carries the slot's address and the LAN endpoints, and a share of the
  // root itself has no base folder.
  if (!c.index || !r.segments.empty() || r.confined) {
    co_await answer(ex, 404);
    co_return;
  }
  HttpHeaders headers;
  headers.emplace_back("cache-control", "no-store");
  if (!c.config.slotIdentity.isEmpty()) headers.emplace_back("X-QuilVPN-Slot", c.config.slotIdentity.toStdString());
  if (!c.directEndpoints.isEmpty()) headers.emplace_back("X-QuilVPN-Direct", c.directEndpoints.join(',').toStdString());
  std::int64_t iv = 1;
  if (const auto p = r.param("iv")) iv = parseDecimal(*p).value_or(1);
  // The index changes on its owner's thread (scans, the sync): it is read
  // there.
  std::function<QCoro::Task<OrderedJson>()> read = [index = c.index, versionOnly, folders = iv > 1] {
    return readIndex(index, versionOnly, folders);
  };
  OrderedJson doc = co_await onOwner<OrderedJson>(c.owner, std::move(read));
  if (!versionOnly && !c.config.password.isEmpty()) doc["enc"] = 1;
  co_await answerBody(ex, 200, "application/json; charset=utf-8", QByteArray::fromStdString(doc.dump()),
                      ex.request().method == "HEAD", std::move(headers));
}

}  // namespace ql
