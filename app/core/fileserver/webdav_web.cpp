// GET answers for browsers: a folder's JSON listing and the built-in page,
// image thumbnails and the ffmpeg remux of video containers. The work itself
// lives in app/core/fileserver/web; this file puts it on the wire.

#include "app/core/fileserver/web/dir_listing.h"
#include "app/core/fileserver/web/explorer_page.h"
#include "app/core/fileserver/web/remux_stream.h"
#include "app/core/fileserver/web/thumbnail.h"
#include "app/core/fileserver/webdav_handler.h"

#include <QFileInfo>

#include <stdexcept>

namespace ql {

using namespace webdav;

QCoro::Task<void> WebDavHandler::getDirJson(HttpExchange& ex, Request& r, bool head) const {
  const DirListingQuery query =
      DirListingQuery::fromParams(r.param("offset"), r.param("limit"), r.param("sort"), r.param("dir"));
  // Hrefs without the prefix: the page adds its own base.
  const std::string doc = ql::getDirJson(
      r.segments, r.path.toStdString(), r.root.toStdString(), query,
      [](const std::vector<std::string>& segments, bool folder) { return WebDavServer::href(segments, folder, ""); });
  HttpHeaders headers;
  headers.emplace_back("cache-control", kDirJsonCacheControl);
  co_await answerBody(ex, 200, kDirJsonContentType, QByteArray::fromStdString(doc), head, std::move(headers));
}

QCoro::Task<void> WebDavHandler::getExplorer(HttpExchange& ex, Request& r, bool head) const {
  const HttpRequest& req = ex.request();
  ExplorerPageInput in;
  in.lang = ctx_->config.lang.toStdString();
  // A shared-folder visitor must not receive the owner's credentials, which
  // the relay's share agent put on the request.
  in.credentials = req.headerOr("X-QuilVPN-Share") == "1" ? std::string() : req.headerOr("authorization");
  in.prefix = r.prefix;
  in.devicesLink = explorerDevicesLink(req.header("X-Fs-Devices"), r.prefix);
  in.readOnly = r.readOnly;
  HttpHeaders headers;
  headers.emplace_back("cache-control", kExplorerCacheControl);
  headers.emplace_back("pragma", kExplorerPragma);
  co_await answerBody(ex, 200, kExplorerContentType, ql::getExplorer(in), head, std::move(headers));
}

QCoro::Task<void> WebDavHandler::getThumbnail(HttpExchange& ex, Request& r, bool large, bool head) const {
  std::optional<QByteArray> jpeg = co_await encodeThumbInWorker(r.path, large);
  if (!jpeg) {
    // Not an image after all (or unreadable): the file itself.
    co_await getFile(ex, r, head);
    co_return;
  }
  HttpHeaders headers;
  headers.emplace_back("cache-control", kThumbCacheControl);
  co_await answerBody(ex, 200, kThumbContentType, std::move(*jpeg), head, std::move(headers));
}

QCoro::Task<void> WebDavHandler::streamRemux(HttpExchange& ex, Request& r, const QString& ffmpeg, bool head) const {
  HttpResponseHead h;
  h.set("Content-Type", kRemuxContentType);
  h.set("accept-ranges", kRemuxAcceptRanges);
  h.set("cache-control", kRemuxCacheControl);
  h.contentLength.reset();  // the length is known only at the end: sent in chunks
  if (head) {
    co_await ex.sendHead(std::move(h));
    co_return;
  }
  // The process dies with `stream`, whichever way this ends: the end of the
  // video, a failing or stalled ffmpeg or a client that went away (sendBody
  // throws).
  RemuxStream stream(ffmpeg, r.path);
  stream.setStallLimit(ctx_->config.remuxStallMs);
  if (!stream.start()) {
    co_await answer(ex, 500);
    co_return;
  }
  // The head waits for ffmpeg's first output, so a remux that yields
  // nothing is answered with an error instead of an empty video.
  QByteArray chunk = co_await stream.read();
  if (chunk.isEmpty()) {
    const int status = stream.stalled() ? 504 : 500;
    co_await answer(ex, status);
    co_return;
  }
  co_await ex.sendHead(std::move(h));
  while (!chunk.isEmpty()) {
    co_await ex.sendBody(std::move(chunk));
    chunk = co_await stream.read();
  }
  // After the head only a cut connection can tell the client that the
  // video is incomplete.
  if (stream.stalled()) throw std::runtime_error("remux stalled");
}

}  // namespace ql
