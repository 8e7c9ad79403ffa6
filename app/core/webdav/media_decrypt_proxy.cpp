/*
 * Runs an HTTP server on the loopback address that relays media requests to remote addresses and
 * decrypts the bodies on the way. After start, a remote address is registered under a random id
 * and the player is given a local address with that id. A request looks the id up, fetches the
 * remote address and streams the answer back piece by piece. Credentials and the key are used only
 * for the origin given to start. Disposal aborts what is running, and a request's coroutine may
 * outlive the proxy, so it works on its own copies once it has waited.
 */
#include "app/core/webdav/media_decrypt_proxy.h"

#include "app/core/http/http_client.h"
#include "app/core/http/http_connection.h"
#include "app/core/http/http_transport_error.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace ql {

namespace {

int defaultPort(const QUrl& url) {
  return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

std::string newId() {
  unsigned char bytes[16];
  // Without random bytes no id is handed out, since a predictable one would let other local
  // programs guess a media address.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random bytes");
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

HttpResponseHead bare(int status) {
  HttpResponseHead h;
  h.status = status;
  h.contentLength = 0;
  return h;
}

// Statuses whose answers never carry a body, whatever their headers say.
bool bodiless(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

}  // namespace

MediaDecryptProxy::MediaDecryptProxy(QObject* parent) : MediaDecryptProxy(Options{}, parent) {}

MediaDecryptProxy::MediaDecryptProxy(Options options, QObject* parent)
    : QObject(parent), options_(options), client_(std::make_shared<HttpClient>()) {}

MediaDecryptProxy::~MediaDecryptProxy() { dispose(); }

quint16 MediaDecryptProxy::port() const { return server_ ? server_->serverPort() : 0; }

std::optional<FsE2eCrypto> MediaDecryptProxy::cryptoFromAuth(const std::optional<QString>& authorization) {
  if (!authorization || !authorization->startsWith(QLatin1String("Basic "))) return std::nullopt;
  const QByteArray encoded = authorization->mid(6).trimmed().toLatin1();
  // Malformed base64 gives none here instead of a key derived from half-decoded text.
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QString text = QString::fromUtf8(*decoded);
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  // The password is everything after the first colon, so it may contain colons itself: "user:a:b"
  // gives "a:b".
  return FsE2eCrypto::derive(text.mid(colon + 1));
}

// "/m/abc/film.mp4?x=1" gives "abc": the query is cut off, empty segments are dropped and whatever
// follows the id is ignored. An empty result matches no route, as ids are 32 hex digits, and ends
// in a 404.
std::string MediaDecryptProxy::idOfTarget(const std::string& target) {
  std::string path = target.substr(0, target.find_first_of("?#"));
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) segments.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  if (segments.size() < 2 || segments[0] != "m") return {};
  return segments[1];
}

bool MediaDecryptProxy::sameOrigin(const QUrl& url) const {
  return origin_.isValid() && url.scheme().compare(origin_.scheme(), Qt::CaseInsensitive) == 0 &&
         url.host().compare(origin_.host(), Qt::CaseInsensitive) == 0 &&
         url.port(defaultPort(url)) == origin_.port(defaultPort(origin_));
}

void MediaDecryptProxy::start(const QUrl& origin, QMap<QString, QString> headers) {
  // A second start changes nothing, so the first origin and headers stay in force; after disposal
  // the proxy cannot be started again.
  if (server_ || disposed_) return;
  auto server = std::make_unique<QTcpServer>();
  // Port 0 lets the system pick a free port. A failure is thrown before any member has changed.
  if (!server->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error(server->errorString().toStdString());
  origin_ = origin;
  headers_ = std::move(headers);
  std::optional<QString> auth;
  if (headers_.contains(QStringLiteral("Authorization"))) {
    auth = headers_.value(QStringLiteral("Authorization"));
  } else if (headers_.contains(QStringLiteral("authorization"))) {
    auth = headers_.value(QStringLiteral("authorization"));
  }
  // Without a usable Basic header there is no key, and bodies are passed on as they come.
  crypto_ = cryptoFromAuth(auth);
  connect(server.get(), &QTcpServer::newConnection, this, [this, s = server.get()] {
    while (QTcpSocket* socket = s->nextPendingConnection()) {
      // Not a child of the proxy: a connection lives until its request's
      // coroutine ends, even when the proxy goes first; it deletes itself.
      auto* conn = new HttpConnection(socket, [this](HttpExchange& ex) { return handle(ex); });
      // Connections that have deleted themselves leave null pointers behind; clearing them here
      // keeps the list from growing.
      connections_.removeAll(QPointer<HttpConnection>());
      connections_.append(conn);
      conn->start();
    }
  });
  server_ = std::move(server);
}

QString MediaDecryptProxy::localUrlFor(const QString& remoteUrl) {
  if (!server_) return remoteUrl;
  std::string id = newId();
  // Each call adds a new route, even for an address seen before, and routes stay until disposal.
  routes_[id] = QUrl(remoteUrl);
  return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/m/") +
         QString::fromStdString(id);
}

void MediaDecryptProxy::dispose() {
  disposed_ = true;
  // The list is emptied before the aborts, so the loop runs over its own copy whatever an abort
  // sets off. Repeating the disposal is harmless, as it then finds nothing left.
  for (const auto& exchange : std::exchange(upstream_, {})) {
    if (exchange) exchange->abort();
  }
  routes_.clear();
  if (server_) server_->close();
  server_.reset();
  for (const auto& conn : std::exchange(connections_, {})) {
    if (conn) conn->abort();
  }
}

QCoro::Task<void> MediaDecryptProxy::handle(HttpExchange& ex) {
  const auto route = routes_.find(idOfTarget(ex.request().target));
  if (route == routes_.end()) {
    co_await ex.sendHead(bare(404));
    co_return;
  }
  // A copy, because disposal clears the routes while this request may still be waiting.
  QUrl remote = route->second;
  const bool own = sameOrigin(remote);
  // What the request needs once it waits: the proxy may be gone by then.
  const std::shared_ptr<HttpClient> client = client_;
  std::optional<FsE2eCrypto> crypto;
  if (own) crypto = crypto_;
  const bool head = ex.request().method == "HEAD";

  std::unique_ptr<ClientExchange> up;
  int status = 0;
  bool failed = false;
  try {
    if (!isWebAddress(remote)) throw std::runtime_error("not an http address");
    if (crypto) {
      QUrlQuery query(remote);
      // Removed first so that the parameter appears exactly once, whatever the registered address
      // carried.
      query.removeAllQueryItems(QStringLiteral("enc"));
      query.addQueryItem(QStringLiteral("enc"), QStringLiteral("1"));
      remote.setQuery(query);
    }
    QNetworkRequest request(remote);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt then follows no redirect by itself, so the headers set below are not carried on to
    // another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Without this Qt would inflate a compressed body and the lengths and
    // ranges would no longer match the bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    if (own) {
      for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
      }
    }
    if (const auto range = ex.request().header("range"))
      request.setRawHeader("Range", QByteArray::fromStdString(*range));
    QNetworkReply* reply = nullptr;
    if (head) {
      reply = client->manager().head(request);
    } else {
      reply = client->manager().get(request);
    }
    // Once this buffer is full Qt stops reading from the network, so a slow player slows the
    // download instead of filling memory.
    reply->setReadBufferSize(kUpstreamBuffer);
    ClientExchange::Limits limits;
    limits.connect = options_.connect;
    limits.idle = options_.idle;
    up = std::make_unique<ClientExchange>(reply, limits);
    upstream_.removeAll(QPointer<ClientExchange>());
    // Lets disposal abort the fetch. Nothing has waited up to here, so the members can still be
    // used; after awaitHead only locals are.
    upstream_.append(up.get());
    status = co_await up->awaitHead();
  } catch (const std::exception&) {
    // C++ allows no co_await inside a catch block, so the 502 is sent after it.
    failed = true;
  }
  if (failed) {
    if (!ex.headSent()) co_await ex.sendHead(bare(502));
    co_return;
  }

  QNetworkReply* reply = up->reply();
  // Having a key is not enough: a server that ignores "enc=1" sends no such header, and its body
  // is passed on unchanged.
  const bool encrypted = crypto && reply->rawHeader("X-QuilVPN-Enc") == "1";
  HttpResponseHead h;
  h.status = status;
  for (const char* name : {"Content-Type", "Content-Range", "Accept-Ranges"}) {
    if (reply->hasRawHeader(name)) h.set(name, reply->rawHeader(name).toStdString());
  }
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  h.contentLength.reset();
  if (bodiless(status)) {
    h.contentLength = 0;
  } else if (length.isValid()) {
    const qint64 upstreamLength = length.toLongLong();
    if (!encrypted) {
      h.contentLength = static_cast<std::uint64_t>(upstreamLength);
    } else if (upstreamLength >= FsE2eCrypto::nonceLength) {
      // The nonce is not part of the decrypted body: an upstream length of nonceLength + 1000 is
      // announced as 1000. A length shorter than the nonce is left unannounced.
      h.contentLength = static_cast<std::uint64_t>(upstreamLength - FsE2eCrypto::nonceLength);
    }
  }
  co_await ex.sendHead(std::move(h));
  if (head || bodiless(status)) {
    co_await up->drain();
    co_return;
  }
  // Past the head a failure can only cut the connection (thrown on), so a
  // player never takes a broken body for a whole one.
  std::optional<FsE2eCrypto::Decryptor> decryptor;
  // One decryptor serves the whole body, since its state carries over from chunk to chunk.
  if (encrypted) decryptor.emplace(*crypto);
  while (auto chunk = co_await up->nextChunk()) {
    QByteArray out = std::move(*chunk);
    if (decryptor) out = decryptor->update(out);
    if (out.isEmpty()) continue;
    co_await ex.sendBody(std::move(out));
  }
}

}  // namespace ql
