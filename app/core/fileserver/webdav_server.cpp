#include "app/core/fileserver/webdav_server.h"

#include "app/core/fileserver/owner_call.h"
#include "app/core/fileserver/webdav_handler.h"
#include "app/core/http/http_listener.h"
#include "app/core/util/errors.h"
#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <mutex>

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
  c.owner = threadAnchor();
  return c;
}

// The index, the trash and the hash cache a context holds belong to the
// owner's thread: the last reference to a context is dropped there, even
// when it is let go on an I/O thread.
void releaseOnOwner(std::shared_ptr<const RequestContext> context) {
  if (!context) return;
  QObject* owner = context->owner;
  if (owner->thread() == QThread::currentThread()) return;
  postToThread(owner, [last = std::move(context)]() mutable { last.reset(); });
}

// The context a request on an I/O thread is given: released on the owner's
// thread (releaseOnOwner) once the request lets it go.
std::shared_ptr<const RequestContext> releasedOnOwner(std::shared_ptr<const RequestContext> context) {
  const RequestContext* raw = context.get();
  return std::shared_ptr<const RequestContext>(
      raw, [held = std::move(context)](const RequestContext*) mutable { releaseOnOwner(std::move(held)); });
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

// The server's current context. Only the owner's thread replaces it, and
// reads it there without the lock; the I/O threads take it under the lock.
struct WebDavServer::Shared {
  std::mutex mutex;  // guards context against the I/O threads' reads
  std::shared_ptr<const RequestContext> context;

  // The connections' handler holds this too; the last of them may end on an
  // I/O thread.
  ~Shared() { releaseOnOwner(std::move(context)); }

  std::shared_ptr<const RequestContext> current() {
    std::lock_guard lock(mutex);
    return context;
  }
};

WebDavServer::WebDavServer(Config config, QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->context = std::make_shared<const RequestContext>(firstContext(std::move(config)));
}

WebDavServer::~WebDavServer() { stop(); }

int WebDavServer::boundPort() const { return server_ ? server_->serverPort() : shared_->context->config.port; }

const WebDavServer::Config& WebDavServer::config() const { return shared_->context->config; }

void WebDavServer::update(const std::function<void(RequestContext&)>& change) {
  auto next = std::make_shared<RequestContext>(*shared_->context);
  change(*next);
  std::lock_guard lock(shared_->mutex);
  shared_->context = std::move(next);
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
  return WebDavHandler::serve(shared_->context, ex);
}

void WebDavServer::start() {
  if (server_) return;
  const Config& config = shared_->context->config;
  HttpListener::Options options;
  options.idleTimeoutMs = config.idleTimeoutMs;
  options.threads = config.ioThreads;
  // Runs on the I/O threads: it reaches the server only through the shared
  // context, never the server itself, which may go first.
  const HttpHandler handler = [shared = shared_](HttpExchange& ex) {
    return WebDavHandler::serve(releasedOnOwner(shared->current()), ex);
  };
  QString lastError;
  for (int i = 0; i < kPortAttempts; ++i) {
    const int port = config.port == 0 ? 0 : config.port + i;
    if (port > 65535) break;
    auto server = std::make_unique<HttpListener>(handler, options);
    if (server->listen(config.listenAddress, static_cast<quint16>(port))) {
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

int WebDavServer::openConnections() const { return server_ ? server_->openConnections() : 0; }

void WebDavServer::stop() {
  if (!server_) return;
  // The listener closes and cuts every connection it accepted.
  server_.reset();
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
