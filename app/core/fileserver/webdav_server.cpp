#include "app/core/fileserver/webdav_server.h"

#include "app/core/fileserver/webdav_internal.h"
#include "app/core/http/http_connection.h"
#include "app/core/util/errors.h"
#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"
#include "app/core/util/uri.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <openssl/crypto.h>

namespace ql {

namespace {

constexpr int kPortAttempts = 32;

bool isWriteMethod(std::string_view m) {
  return m == "PUT" || m == "MKCOL" || m == "DELETE" || m == "MOVE" || m == "COPY" || m == "PROPPATCH";
}

// The parts between slashes, empty ones included.
std::vector<std::string_view> splitAtSlash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// A percent-encoded path segment or header value; nullopt for a broken
// escape or bytes that are not UTF-8. Clients may send UTF-8 unescaped.
std::optional<std::string> percentDecode(std::string_view text) {
  try {
    return percentDecodeStrict(text, RawBytes::keep);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

namespace webdav {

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

WebDavServer::WebDavServer(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

WebDavServer::~WebDavServer() { stop(); }

int WebDavServer::boundPort() const { return server_ ? server_->serverPort() : config_.port; }

void WebDavServer::start() {
  if (server_) return;
  QString lastError;
  for (int i = 0; i < kPortAttempts; ++i) {
    const int port = config_.port == 0 ? 0 : config_.port + i;
    if (port > 65535) break;
    auto server = std::make_unique<QTcpServer>();
    if (server->listen(config_.listenAddress, static_cast<quint16>(port))) {
      connect(server.get(), &QTcpServer::newConnection, this, [this, s = server.get()] {
        while (QTcpSocket* socket = s->nextPendingConnection()) {
          // Not a child of the server: a connection whose handler waits on a
          // worker (ZIP, hashing, trash) lives until that wait ends, even when
          // the server goes first; it deletes itself.
          auto* conn = new HttpConnection(socket, [this](HttpExchange& ex) { return handle(ex); });
          connections_.erase(std::remove(connections_.begin(), connections_.end(), nullptr), connections_.end());
          connections_.emplace_back(conn);
          conn->setIdleTimeout(config_.idleTimeoutMs);
          conn->start();
        }
      });
      server_ = std::move(server);
      return;
    }
    lastError = server->errorString();
    // Qt reports "address in use" as one error kind on every system (EADDRINUSE
    // on Linux and macOS, WSAEADDRINUSE on Windows); only that moves on.
    if (server->serverError() != QAbstractSocket::AddressInUseError) break;
  }
  throw std::runtime_error(lastError.toStdString());
}

void WebDavServer::stop() {
  if (!server_) return;
  server_->close();
  server_.reset();
  for (auto& c : connections_) {
    if (c) c->abort();
  }
  connections_.clear();
}

bool WebDavServer::authOk(const HttpRequest& req) const {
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
  const std::string user = config_.username.toStdString();
  const std::string pass = config_.password.toStdString();
  const std::string_view givenUser = std::string_view(decoded).substr(0, colon);
  const std::string_view givenPass = std::string_view(decoded).substr(colon + 1);
  // Compared in constant time: the password also keys the transfer cipher.
  const bool userOk = givenUser.size() == user.size() && CRYPTO_memcmp(givenUser.data(), user.data(), user.size()) == 0;
  const bool passOk = givenPass.size() == pass.size() && CRYPTO_memcmp(givenPass.data(), pass.data(), pass.size()) == 0;
  return userOk && passOk;
}

std::optional<std::vector<std::string>> WebDavServer::safeSegments(std::string_view urlPath) {
  std::vector<std::string> out;
  for (const auto raw : splitAtSlash(urlPath)) {
    const auto seg = percentDecode(raw);
    if (!seg) return std::nullopt;
    if (seg->empty() || *seg == ".") continue;
    if (*seg == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!isSafeName(*seg)) {
      return std::nullopt;
    } else {
      out.push_back(*seg);
    }
  }
  return out;
}

std::vector<std::string> WebDavServer::stripPrefix(std::vector<std::string> segments, std::string_view prefix) {
  std::vector<std::string> parts;
  for (const auto part : splitAtSlash(prefix)) {
    if (!part.empty()) parts.emplace_back(part);
  }
  if (parts.empty() || parts.size() > segments.size()) return segments;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] != segments[i]) return segments;
  }
  segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(parts.size()));
  return segments;
}

std::string WebDavServer::href(const std::vector<std::string>& segments, bool folder, std::string_view prefix) {
  std::string out(prefix);
  if (out.ends_with('/')) out.pop_back();
  out.push_back('/');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out += QUrl::toPercentEncoding(QString::fromStdString(segments[i]), "!~*'()").toStdString();
  }
  if (folder && !out.ends_with('/')) out.push_back('/');
  return out;
}

std::string WebDavServer::xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

QString WebDavServer::fsPathFor(const Request& r, const std::vector<std::string>& segments) const {
  QString out = r.root;
  for (const auto& s : segments) out += QLatin1Char('/') + QString::fromStdString(s);
  return out;
}

QCoro::Task<std::optional<FsE2eCrypto>> WebDavServer::crypto() {
  if (!crypto_) crypto_.emplace(co_await FsE2eCrypto::fromSecret(config_.password));
  co_return *crypto_;
}

bool WebDavServer::mapRequest(const HttpRequest& req, Request& r) const {
  std::string_view target = req.target;
  // An absolute-form target ("http://host/path") keeps only its path.
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    const auto pathStart = target.find('/', scheme + 3);
    target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
  }
  const auto qmark = target.find('?');
  const std::string_view urlPath = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
  auto segments = safeSegments(urlPath);
  if (!segments) return false;
  r.segments = std::move(*segments);
  try {
    r.query = decodeFormQuery(query);
  } catch (const FormatError&) {
    return false;
  }
  r.prefix = req.headerOr("X-Forwarded-Prefix");
  r.root = config_.rootPath;
  const std::string base = req.headerOr("X-QuilVPN-Base");
  r.hasBase = !base.empty();
  if (r.hasBase) {
    // "." and ".." parts of a share's base are dropped, not applied.
    const std::string decoded = percentDecode(base).value_or(base);
    for (const auto part : splitAtSlash(decoded)) {
      if (part.empty() || part == "." || part == "..") continue;
      if (!isSafeName(part)) return false;
      r.root += QLatin1Char('/') + QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    }
  }
  r.path = fsPathFor(r, r.segments);
  return true;
}

QCoro::Task<void> WebDavServer::handle(HttpExchange& ex) {
  const HttpRequest& req = ex.request();
  // 1. Slot check, before authentication: LAN discovery learns the identity.
  const std::string addr(trimWhitespace(req.headerOr("X-QuilVPN-Slot-Addr")));
  const std::string own = config_.slotIdentity.toStdString();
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
  r.readOnly = config_.readOnly || req.headerOr("X-QuilVPN-Readonly") == "1";
  if (r.readOnly && isWriteMethod(req.method)) {
    co_await answer(ex, 403);
    co_return;
  }
  if (!mapRequest(req, r)) {
    co_await answer(ex, 400);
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

QCoro::Task<void> WebDavServer::dispatch(HttpExchange& ex, Request& r) {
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
