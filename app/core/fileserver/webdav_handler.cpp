// The request pipeline: slot check, Basic authentication, read-only, path
// mapping, preconditions, then the method's handler (webdav_methods.cpp, webdav_get.cpp,
// webdav_web.cpp).

#include "app/core/fileserver/webdav_handler.h"

#include "app/core/util/errors.h"
#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"
#include "app/core/util/uri.h"

#include <QFileInfo>

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ql {

namespace {

// A lock is only ever taken to write: a read-only server refuses it too.
bool isWriteMethod(std::string_view m) {
  return m == "PUT" || m == "MKCOL" || m == "DELETE" || m == "MOVE" || m == "COPY" || m == "PROPPATCH" || m == "LOCK";
}

// The entity tags of an If-Match or If-None-Match value; "*" stays "*".
std::vector<std::string_view> entityTags(std::string_view value) {
  std::vector<std::string_view> tags;
  while (!value.empty()) {
    const auto comma = value.find(',');
    const std::string_view tag = trimWhitespace(value.substr(0, comma));
    if (!tag.empty()) tags.push_back(tag);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return tags;
}

// Whether the request's If-Match and If-None-Match hold for the item at
// `path` (RFC 7232, 3.1 and 3.2). The server hands out no entity tags, so
// only "*" can match: If-Match needs the item to exist and never matches a
// tag; "If-None-Match: *" fails where the item exists ("create, never
// replace"). For reads, If-None-Match is left to caching and not applied.
bool preconditionsHold(const HttpRequest& req, const QString& path) {
  const bool exists = QFileInfo::exists(path);
  if (const auto ifMatch = req.header("If-Match")) {
    const auto tags = entityTags(*ifMatch);
    if (!exists || std::find(tags.begin(), tags.end(), "*") == tags.end()) return false;
  }
  if (req.method == "GET" || req.method == "HEAD") return true;
  if (const auto ifNoneMatch = req.header("If-None-Match")) {
    const auto tags = entityTags(*ifNoneMatch);
    if (exists && std::find(tags.begin(), tags.end(), "*") != tags.end()) return false;
  }
  return true;
}

}  // namespace

namespace webdav {

bool staysInside(const QString& root, const QString& path) {
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  // Without the root nothing below it exists either.
  if (realRoot.isEmpty()) return true;
  QString p = path;
  while (true) {
    const QFileInfo info(p);
    if (info.exists()) {
      const QString real = info.canonicalFilePath();
      if (realRoot == QStringLiteral("/")) return real.startsWith(QLatin1Char('/'));
      return real == realRoot || real.startsWith(realRoot + QLatin1Char('/'));
    }
    // Missing, or a link to nothing: what a write makes there is made
    // through the nearest item above it.
    const QString parent = info.path();
    if (parent == p || parent.isEmpty()) return false;
    p = parent;
  }
}

std::string joinSegments(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out.push_back('/');
    out += s;
  }
  return out;
}

QCoro::Task<void> answer(HttpExchange& ex, int status, HttpHeaders headers) {
  HttpResponseHead head;
  head.status = status;
  head.headers = std::move(headers);
  co_await ex.sendHead(std::move(head));
}

QCoro::Task<void> answerBody(HttpExchange& ex, int status, std::string contentType, QByteArray body, bool head,
                             HttpHeaders headers) {
  HttpResponseHead h;
  h.status = status;
  h.headers = std::move(headers);
  h.headers.emplace_back("Content-Type", std::move(contentType));
  h.contentLength = static_cast<std::uint64_t>(body.size());
  co_await ex.sendHead(std::move(h));
  if (!head && !body.isEmpty()) co_await ex.sendBody(std::move(body));
}

}  // namespace webdav

using namespace webdav;

QCoro::Task<void> WebDavHandler::serve(std::shared_ptr<const RequestContext> context, HttpExchange& ex) {
  // The handler lives in this frame, which holds the context until the
  // request ends.
  const WebDavHandler handler(std::move(context));
  co_await handler.run(ex);
}

bool WebDavHandler::authOk(const HttpRequest& req) const {
  const std::string value = req.headerOr("authorization");
  if (!value.starts_with("Basic ")) return false;
  std::string decoded;
  try {
    decoded = base64DecodeStrict(trimWhitespace(std::string_view(value).substr(6)));
  } catch (const std::exception&) {
    return false;
  }
  if (!isValidUtf8(decoded)) return false;
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  const std::string user = ctx_->config.username.toStdString();
  const std::string pass = ctx_->config.password.toStdString();
  const std::string_view givenUser = std::string_view(decoded).substr(0, colon);
  const std::string_view givenPass = std::string_view(decoded).substr(colon + 1);
  // Compared in constant time: the password also keys the transfer cipher.
  const bool userOk = givenUser.size() == user.size() && CRYPTO_memcmp(givenUser.data(), user.data(), user.size()) == 0;
  const bool passOk = givenPass.size() == pass.size() && CRYPTO_memcmp(givenPass.data(), pass.data(), pass.size()) == 0;
  return userOk && passOk;
}

QString WebDavHandler::fsPathFor(const Request& r, const std::vector<std::string>& segments) const {
  QString out = r.root;
  for (const auto& s : segments) out += QLatin1Char('/') + QString::fromStdString(s);
  return out;
}

const std::optional<FsE2eCrypto>& WebDavHandler::crypto() const {
  if (!ctx_->keyError.empty()) throw std::runtime_error(ctx_->keyError);
  return ctx_->key;
}

bool WebDavHandler::mapRequest(const HttpRequest& req, Request& r) const {
  std::string_view target = req.target;
  // An absolute-form target ("http://host/path") keeps only its path.
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    const auto pathStart = target.find('/', scheme + 3);
    target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
  }
  const auto qmark = target.find('?');
  const std::string_view urlPath = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
  auto segments = WebDavServer::safeSegments(urlPath);
  if (!segments) return false;
  r.segments = std::move(*segments);
  try {
    r.query = decodeFormQuery(query);
  } catch (const FormatError&) {
    return false;
  }
  r.prefix = req.headerOr("X-Forwarded-Prefix");
  r.root = ctx_->config.rootPath;
  const std::string base = req.headerOr("X-QuilVPN-Base");
  r.hasBase = !base.empty();
  if (r.hasBase) {
    // "." and ".." parts of a share's base are dropped, not applied.
    const std::string decoded = percentDecoded(base).value_or(base);
    for (const auto part : splitAtSlash(decoded)) {
      if (part.empty() || part == "." || part == "..") continue;
      if (!isSafeName(part)) return false;
      r.root += QLatin1Char('/') + QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    }
  }
  r.path = fsPathFor(r, r.segments);
  r.confined = r.hasBase || req.headerOr("X-QuilVPN-Share") == "1";
  return true;
}

QCoro::Task<void> WebDavHandler::run(HttpExchange& ex) const {
  const HttpRequest& req = ex.request();
  // 1. Slot check, before authentication: LAN discovery learns the identity.
  const std::string addr(trimWhitespace(req.headerOr("X-QuilVPN-Slot-Addr")));
  const std::string own = ctx_->config.slotIdentity.toStdString();
  if (!addr.empty() && !own.empty() && addr != own) {
    HttpHeaders headers;
    headers.emplace_back("X-QuilVPN-Slot", own);
    co_await answer(ex, 404, std::move(headers));
    co_return;
  }
  // 2. Basic authentication.
  if (!authOk(req)) {
    HttpHeaders headers;
    headers.emplace_back("www-authenticate", "Basic realm=\"QuilVPN Files\"");
    co_await answer(ex, 401, std::move(headers));
    co_return;
  }
  // 3. Read-only.
  Request r;
  r.readOnly = ctx_->config.readOnly || req.headerOr("X-QuilVPN-Readonly") == "1";
  if (r.readOnly && isWriteMethod(req.method)) {
    co_await answer(ex, 403);
    co_return;
  }
  if (!mapRequest(req, r)) {
    co_await answer(ex, 400);
    co_return;
  }
  // A share visitor never reaches through a link out of the shared folder.
  if (r.confined && !staysInside(r.root, r.path)) {
    co_await answer(ex, 403);
    co_return;
  }
  // 4. Preconditions, before the method changes anything.
  if (!preconditionsHold(req, r.path)) {
    co_await answer(ex, 412);
    co_return;
  }

  try {
    co_await dispatch(ex, r);
  } catch (const HttpAborted&) {
    throw;
  } catch (...) {
    if (ex.headSent()) throw;  // the transport cuts the exchange
    r.failed = true;
  }
  if (r.failed) co_await answer(ex, 500);
}

QCoro::Task<void> WebDavHandler::dispatch(HttpExchange& ex, Request& r) const {
  const std::string& m = ex.request().method;
  if (m == "OPTIONS")
    co_await options(ex);
  else if (m == "PROPFIND")
    co_await propfind(ex, r);
  else if (m == "GET")
    co_await get(ex, r, false);
  else if (m == "HEAD")
    co_await get(ex, r, true);
  else if (m == "PUT")
    co_await put(ex, r);
  else if (m == "MKCOL")
    co_await mkcol(ex, r);
  else if (m == "DELETE")
    co_await del(ex, r);
  else if (m == "MOVE")
    co_await move(ex, r);
  else if (m == "LOCK")
    co_await lock(ex, r);
  else if (m == "UNLOCK")
    co_await answer(ex, 204);
  else if (m == "PROPPATCH")
    co_await proppatch(ex, r);
  else
    co_await answer(ex, 405);
}

}  // namespace ql
