#include "app/core/fileserver/webdav_server.h"

#include "app/core/fileserver/webdav_handler.h"
#include "app/core/http/http_connection.h"
#include "app/core/util/errors.h"
#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace ql {

namespace {

constexpr int kPortAttempts = 32;

RequestContext firstContext(WebDavServer::Config config) {
  RequestContext c;
  try {
    c.key = FsE2eCrypto::derive(config.password);
  } catch (const std::exception& e) {
    c.keyError = e.what();  // requests that need the key fail; the others are served
  }
  c.config = std::move(config);
  return c;
}

}  // namespace

namespace webdav {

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

std::optional<std::string> percentDecoded(std::string_view text) {
  try {
    return percentDecodeStrict(text, RawBytes::keep);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace webdav

using namespace webdav;

WebDavServer::WebDavServer(Config config, QObject* parent)
    : QObject(parent), context_(std::make_shared<const RequestContext>(firstContext(std::move(config)))) {}

WebDavServer::~WebDavServer() { stop(); }

int WebDavServer::boundPort() const { return server_ ? server_->serverPort() : context_->config.port; }

const WebDavServer::Config& WebDavServer::config() const { return context_->config; }

void WebDavServer::update(const std::function<void(RequestContext&)>& change) {
  auto next = std::make_shared<RequestContext>(*context_);
  change(*next);
  context_ = std::move(next);
}

void WebDavServer::setReadOnly(bool on) {
  update([on](RequestContext& c) { c.config.readOnly = on; });
}

void WebDavServer::setSlotIdentity(const QString& id) {
  update([&id](RequestContext& c) { c.config.slotIdentity = id; });
}

void WebDavServer::setDirectEndpoints(QStringList endpoints) {
  update([&endpoints](RequestContext& c) { c.directEndpoints = std::move(endpoints); });
}

void WebDavServer::setIndex(std::shared_ptr<FolderIndex> index) {
  update([&index](RequestContext& c) { c.index = std::move(index); });
}

void WebDavServer::setTrash(std::shared_ptr<FileTrash> trash) {
  update([&trash](RequestContext& c) { c.trash = std::move(trash); });
}

void WebDavServer::setHashCache(std::shared_ptr<FileHashCache> cache) {
  update([&cache](RequestContext& c) { c.hashes = std::move(cache); });
}

QCoro::Task<void> WebDavServer::handle(HttpExchange& ex) {
  // Not a coroutine: the request takes the context as it is now, and
  // nothing after this line runs on behalf of the server.
  return WebDavHandler::serve(context_, ex);
}

void WebDavServer::start() {
  if (server_) return;
  const Config& config = context_->config;
  QString lastError;
  for (int i = 0; i < kPortAttempts; ++i) {
    const int port = config.port == 0 ? 0 : config.port + i;
    if (port > 65535) break;
    auto server = std::make_unique<QTcpServer>();
    if (server->listen(config.listenAddress, static_cast<quint16>(port))) {
      connect(server.get(), &QTcpServer::newConnection, this, [this, s = server.get()] {
        while (QTcpSocket* socket = s->nextPendingConnection()) {
          // Not a child of the server: a connection whose handler waits on a
          // worker (ZIP, hashing, trash) lives until that wait ends, even when
          // the server goes first; it deletes itself.
          auto* conn = new HttpConnection(socket, [this](HttpExchange& ex) { return handle(ex); });
          connections_.erase(std::remove(connections_.begin(), connections_.end(), nullptr), connections_.end());
          connections_.emplace_back(conn);
          conn->setIdleTimeout(context_->config.idleTimeoutMs);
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

int WebDavServer::openConnections() const {
  return static_cast<int>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c.isNull(); }));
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

std::optional<std::vector<std::string>> WebDavServer::safeSegments(std::string_view urlPath) {
  std::vector<std::string> out;
  for (const auto raw : splitAtSlash(urlPath)) {
    const auto seg = percentDecoded(raw);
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

}  // namespace ql
