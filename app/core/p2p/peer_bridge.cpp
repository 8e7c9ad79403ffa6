/*
 * Carries local HTTP requests to the peer as tunnel frames and serves the peer's requests the same
 * way. On the client side each request runs as one coroutine: it sends head, body and end under a
 * fresh id, then turns the answer frames, queued for that id as they arrive, into the local
 * response. On the responder side a request head creates an exchange that runs the handler, and
 * its output goes back through a tunnel link laid over the peer link. Both sides receive frames
 * only after start(), and coroutines hold life tokens because they can outlive their owner.
 */
#include "app/core/p2p/peer_bridge.h"

#include "app/core/relay/tunnel_frame.h"
#include "app/core/relay/tunnel_link.h"
#include "app/core/relay/wakeup.h"
#include "app/core/state/detached.h"
#include "app/core/util/json.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <deque>
#include <utility>

namespace ql {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be in a signed char.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Fields of one HTTP hop that never cross the bridge.
bool isRequestHopField(const std::string& lower) {
  // content-length is not in this list, so it crosses in the request head, where startExchange
  // reads it to declare the body length.
  return lower == "connection" || lower == "keep-alive" || lower == "upgrade" || lower == "proxy-connection" ||
         lower == "te" || lower == "transfer-encoding" || lower == "host";
}

bool isResponseHopField(const std::string& lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "upgrade" || lower == "transfer-encoding";
}

// Each name once, its values joined by ", " (first spelling and order kept).
TunnelHeaders joined(const HttpHeaders& headers, bool (*skip)(const std::string&)) {
  TunnelHeaders out;
  // Runs parallel to `out`: names[i] is the lowercase name of out[i], so a position found here is
  // valid there too. "Accept: a" followed by "accept: b" gives one entry, "Accept: a, b".
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    const std::string lower = lowered(name);
    if (skip(lower)) continue;
    const auto same = std::find(names.begin(), names.end(), lower);
    if (same == names.end()) {
      names.push_back(lower);
      out.emplace_back(name, value);
    } else {
      out[static_cast<std::size_t>(same - names.begin())].second += ", " + value;
    }
  }
  return out;
}

}  // namespace

// A chunk of 150000 bytes gives pieces of 65536, 65536 and 18928; an empty chunk gives none, so no
// empty body frame is sent for it.
std::vector<QByteArray> bridgePieces(const QByteArray& chunk) {
  std::vector<QByteArray> pieces;
  for (qsizetype at = 0; at < chunk.size(); at += kBridgePiece) pieces.push_back(chunk.mid(at, kBridgePiece));
  return pieces;
}

// ---------------------------------------------------------------- client

struct PeerBridgeClient::Pending {
  // Owns its payload, since the frame it came from holds only a view of the bytes.
  struct Event {
    TunnelFrameType type;
    QByteArray payload;
  };
  std::deque<Event> events;
  std::shared_ptr<Wakeup> wake;
  std::optional<std::string> failure;  // the request cannot be answered by the peer any more

  // Does nothing when no one has waited yet; that loses nothing, because the reader looks at
  // `events` and `failure` before it waits.
  void notify() {
    if (wake) wake->fire(1);
  }
  // Makes a new Wakeup for each wait, so an earlier notify is not remembered. Call it only after
  // finding `events` empty and `failure` unset, with no suspension in between.
  Wakeup::Awaiter next() {
    wake = std::make_shared<Wakeup>();
    return wake->untilFired();
  }
};

PeerBridgeClient::PeerBridgeClient(std::shared_ptr<WebRtcPeerLink> link, QObject* parent)
    : QObject(parent), link_(std::move(link)) {}

PeerBridgeClient::~PeerBridgeClient() {
  failAll();
  // The link is shared and can outlive this client, so the handlers that capture `this` are taken
  // off it.
  if (link_) link_->listen(nullptr, nullptr);
  for (auto& c : connections_) {
    if (c) c->abort();
  }
}

QString PeerBridgeClient::start() {
  if (server_) return baseUrl();
  auto server = std::make_unique<QTcpServer>();
  // Thrown before server_ is set, so a failed start leaves the client unbound and start() can be
  // tried again.
  if (!server->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error(server->errorString().toStdString());
  connect(server.get(), &QTcpServer::newConnection, this, [this, s = server.get()] {
    while (QTcpSocket* socket = s->nextPendingConnection()) {
      auto* conn = new HttpConnection(socket, [this](HttpExchange& ex) { return onRequest(ex); });
      // Connections that were deleted have become null pointers here; sweeping them on each accept
      // keeps the list from growing with every request served.
      connections_.erase(std::remove(connections_.begin(), connections_.end(), nullptr), connections_.end());
      connections_.emplace_back(conn);
      conn->start();
    }
  });
  server_ = std::move(server);
  LifeToken life = life_.token();
  // listen can call both handlers before it returns: first for messages that arrived early, then
  // for an end that has already happened.
  link_->listen(
      [this, life](QByteArray message) {
        if (life.alive()) onFrame(message);
      },
      [this, life] {
        if (life.gone()) return;
        linkEnded_ = true;
        failAll();
      });
  return baseUrl();
}

QString PeerBridgeClient::baseUrl() const {
  if (!server_) return {};
  return QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort());
}

QCoro::Task<void> PeerBridgeClient::stop() {
  // Set first, so a request that still gets in during the teardown is refused instead of sent.
  // Nothing sets it back, so a stopped client cannot serve again.
  linkEnded_ = true;
  failAll();
  link_->listen(nullptr, nullptr);
  if (server_) {
    server_->close();
    server_.reset();
  }
  for (auto& c : connections_) {
    if (c) c->abort();
  }
  connections_.clear();
  co_return;
}

// Takes the whole map away before waking anyone, so nothing a woken request does to pending_ can
// disturb the loop. An earlier failure text is kept.
void PeerBridgeClient::failAll() {
  auto pending = std::exchange(pending_, {});
  for (auto& [id, p] : pending) {
    if (!p->failure) p->failure = kPeerChannelClosed;
    p->notify();
  }
}

void PeerBridgeClient::onFrame(const QByteArray& message) {
  const auto frame = unpackFrame(message);
  if (!frame) return;
  const auto it = pending_.find(frame->requestId);
  // Frames for an unknown id are dropped; they can arrive late for a request that has already
  // ended or failed.
  if (it == pending_.end()) return;
  const auto type = static_cast<TunnelFrameType>(frame->type);
  switch (type) {
    case TunnelFrameType::ResponseHead:
    case TunnelFrameType::ResponseBody:
      it->second->events.push_back({type, frame->payload.toByteArray()});
      it->second->notify();
      return;
    case TunnelFrameType::ResponseEnd:
    case TunnelFrameType::Error: {
      // The copy keeps the request's state alive past the erase, which invalidates `it`. With the
      // entry gone, later frames under this id are ignored.
      auto p = it->second;
      pending_.erase(it);
      p->events.push_back({type, frame->payload.toByteArray()});
      p->notify();
      return;
    }
    default:
      return;
  }
}

namespace {

QCoro::Task<void> answerFailure(HttpExchange& ex, const std::string& text) {
  // After the head, the only honest way to fail is to break the connection:
  // the local client must never take a cut body for a whole one.
  if (ex.headSent()) throw HttpAborted(text);
  const QByteArray body = QByteArray::fromStdString(text);
  HttpResponseHead head;
  head.status = 502;
  head.set("Content-Type", "text/plain; charset=utf-8");
  head.contentLength = static_cast<std::uint64_t>(body.size());
  co_await ex.sendHead(std::move(head));
  co_await ex.sendBody(body);
}

// Takes the link by value so it stays alive during the wait. The wait also ends when the channel
// closes, so returning does not prove there is room; the caller has to check for failure again.
QCoro::Task<void> roomOn(std::shared_ptr<WebRtcPeerLink> link) {
  if (link->hasRoom() || link->incomingEnded()) co_return;
  auto wake = std::make_shared<Wakeup>();
  link->whenRoom([wake] { wake->fire(1); });
  co_await wake->untilFired();
}

}  // namespace

QCoro::Task<void> PeerBridgeClient::onRequest(HttpExchange& ex) {
  LifeToken life = life_.token();
  // Local copies of the link and, below, of the pending state let the coroutine go on after a
  // suspension during which the client was destroyed. Members may be touched only after checking
  // `life`.
  std::shared_ptr<WebRtcPeerLink> link = link_;
  if (linkEnded_ || link->closed() || link->incomingEnded()) {
    co_await answerFailure(ex, kPeerChannelClosed);
    co_return;
  }
  const std::uint32_t id = nextId_++;
  auto pending = std::make_shared<Pending>();
  // Registered before the head is sent, so that the peer's first answer frame finds its entry.
  pending_[id] = pending;
  const auto failed = [&] { return life.gone() || pending->failure.has_value(); };

  try {
    OrderedJson head = OrderedJson::object();
    head["method"] = ex.request().method;
    head["path"] = ex.request().target;
    OrderedJson headers = OrderedJson::object();
    // The JSON object holds one value per name, so repeated headers must be joined first or the
    // last would replace the others.
    for (const auto& [name, value] : joined(ex.request().headers, isRequestHopField)) headers[name] = value;
    head["headers"] = std::move(headers);
    link->send(packFrame(TunnelFrameType::RequestHead, id, QByteArray::fromStdString(head.dump())));
    while (!failed()) {
      const QByteArray chunk = co_await ex.readBody();
      // An empty chunk marks the end of the body. The failure check is repeated because the
      // request may have failed while the read was suspended.
      if (chunk.isEmpty() || failed()) break;
      for (const QByteArray& piece : bridgePieces(chunk))
        link->send(packFrame(TunnelFrameType::RequestBody, id, piece));
      // The rest of the body waits until the channel has taken this much.
      co_await roomOn(link);
    }
    if (!failed()) link->send(packFrame(TunnelFrameType::RequestEnd, id));
  } catch (...) {
    // Without this the entry would stay and go on collecting answer frames that no one reads.
    if (life.alive()) pending_.erase(id);
    throw;
  }

  while (true) {
    // Queued events go before the failure. If head and one body piece arrived and then the channel
    // closed, the local client gets both, and only then does answerFailure break the connection.
    if (pending->events.empty()) {
      if (pending->failure) {
        co_await answerFailure(ex, *pending->failure);
        co_return;
      }
      co_await pending->next();
      continue;
    }
    Pending::Event event = std::move(pending->events.front());
    pending->events.pop_front();
    switch (event.type) {
      case TunnelFrameType::ResponseHead: {
        if (ex.headSent()) break;
        const auto decoded = decodeResponseHead(event.payload);
        HttpResponseHead local;
        // A head that cannot be decoded becomes a 502 without the peer's headers; body frames that
        // follow are still passed on.
        local.status = decoded ? decoded->status : 502;
        if (decoded) {
          for (const auto& [name, value] : decoded->headers) {
            const std::string lower = lowered(name);
            if (isResponseHopField(lower) || lower == "content-length") continue;
            local.set(name, value);
          }
        }
        // The peer's length is not carried over: the local answer ends when
        // the peer's does (chunked), so a cut one never looks whole.
        local.contentLength = std::nullopt;
        co_await ex.sendHead(std::move(local));
        break;
      }
      case TunnelFrameType::ResponseBody:
        if (!ex.headSent()) {
          co_await answerFailure(ex, "ответ соседа без заголовка");
          co_return;
        }
        co_await ex.sendBody(std::move(event.payload));
        break;
      case TunnelFrameType::ResponseEnd:
        if (!ex.headSent()) co_await answerFailure(ex, "ответ соседа без заголовка");
        co_return;
      case TunnelFrameType::Error:
        co_await answerFailure(ex, event.payload.toStdString());
        co_return;
      // Not reached through onFrame, which queues only the four types handled above.
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------- responder

// The frames of the responder's exchanges go out over the peer link, each
// body piece in frames of at most 64 KiB; an exchange waits for room as it
// would on the relay's socket.
class PeerBridgeResponder::Link final : public TunnelLink, public std::enable_shared_from_this<Link> {
 public:
  explicit Link(std::shared_ptr<WebRtcPeerLink> link) : link_(std::move(link)) {}

  bool open() const override { return !closedByOwner() && !link_->closed() && !link_->incomingEnded(); }

  void send(const QByteArray& frame) override {
    if (!open()) return;
    const auto unpacked = unpackFrame(frame);
    // Only oversized body frames are cut again, each piece under the same type and id and in
    // order, so the peer appends them to the same body. 100000 bytes leave as 65536 and 34464.
    if (unpacked && unpacked->type == static_cast<std::uint8_t>(TunnelFrameType::ResponseBody) &&
        unpacked->payload.size() > kBridgePiece) {
      const QByteArray payload = unpacked->payload.toByteArray();
      for (const QByteArray& piece : bridgePieces(payload))
        link_->send(packFrame(unpacked->type, unpacked->requestId, piece));
    } else {
      link_->send(frame);
    }
    if (!link_->hasRoom() && !watching_) {
      // One waiter at a time, however many frames are sent while the link is full. The flag is set
      // before whenRoom, which may call back at once, and cleared before onWritten, so that a send
      // made from there can wait again.
      watching_ = true;
      // A strong reference would make a cycle, since this object owns the link that stores the
      // callback.
      std::weak_ptr<Link> weak = weak_from_this();
      link_->whenRoom([weak] {
        if (auto self = weak.lock()) {
          self->watching_ = false;
          self->onWritten();
        }
      });
    }
  }

  qint64 pending() const override { return link_->queuedBytes(); }

 private:
  std::shared_ptr<WebRtcPeerLink> link_;
  bool watching_ = false;
};

PeerBridgeResponder::PeerBridgeResponder(std::shared_ptr<WebRtcPeerLink> link, HttpHandler server)
    : link_(std::move(link)), server_(std::move(server)), tunnel_(std::make_shared<Link>(link_)) {}

PeerBridgeResponder::~PeerBridgeResponder() {
  // A responder that was never started has put no handlers on the link and leaves those there
  // alone.
  if (started_) link_->listen(nullptr, nullptr);
  tunnel_->close();
  auto exchanges = std::exchange(inFlight_, {});
  for (auto& [id, exchange] : exchanges) exchange->abort(true);
}

void PeerBridgeResponder::start() {
  if (started_) return;
  // stop() does not reset this, so a responder can be started only once.
  started_ = true;
  LifeToken life = life_.token();
  link_->listen(
      [this, life](QByteArray message) {
        if (life.alive()) onFrame(message);
      },
      [this, life] {
        // Nothing can be answered any more: the requests stop at their next
        // read or write.
        if (life.gone()) return;
        tunnel_->close();
        abortAll();
      });
}

QCoro::Task<void> PeerBridgeResponder::stop() {
  if (started_) link_->listen(nullptr, nullptr);
  tunnel_->close();
  abortAll();
  co_return;
}

void PeerBridgeResponder::abortAll() {
  // Emptied first, so an exchange that finishes because of the abort cannot change the map under
  // the loop.
  auto exchanges = std::exchange(inFlight_, {});
  for (auto& [id, exchange] : exchanges) exchange->abort(false);
}

void PeerBridgeResponder::onFrame(const QByteArray& message) {
  const auto frame = unpackFrame(message);
  if (!frame) return;
  switch (static_cast<TunnelFrameType>(frame->type)) {
    case TunnelFrameType::RequestHead:
      startExchange(frame->requestId, frame->payload);
      return;
    case TunnelFrameType::RequestBody: {
      const auto it = inFlight_.find(frame->requestId);
      // Body and end frames without a live exchange are ignored, as after a refused head or an
      // answer finished early.
      if (it != inFlight_.end()) it->second->pushBody(frame->payload.toByteArray());
      return;
    }
    case TunnelFrameType::RequestEnd: {
      const auto it = inFlight_.find(frame->requestId);
      if (it != inFlight_.end()) it->second->endBody();
      return;
    }
    default:
      return;
  }
}

void PeerBridgeResponder::startExchange(std::uint32_t id, QByteArrayView payload) {
  if (const auto it = inFlight_.find(id); it != inFlight_.end()) {
    // A new head under a live id starts that request afresh.
    it->second->abort(false);
    // Needed because emplace below would not replace an existing entry.
    inFlight_.erase(it);
  }
  const auto head = decodeRequestHead(payload);
  if (!head) {
    // The Error frame ends the request on the client side too, where this text becomes the body of
    // a 502.
    tunnel_->send(packFrame(TunnelFrameType::Error, id, QByteArray("bad request head")));
    return;
  }
  HttpRequest request;
  request.method = head->method;
  request.target = head->path;
  for (const auto& [name, value] : head->headers) {
    if (!isRequestHopField(lowered(name))) request.headers.emplace_back(name, value);
  }
  auto exchange = std::make_shared<TunnelExchange>(id, std::move(request), tunnel_);
  exchange->declareBodyLength(findHeader(head->headers, "content-length"));
  // Must come before serve starts: a handler that finishes without suspending looks for its entry
  // at once, and one added afterwards would stay for good.
  inFlight_.emplace(id, exchange);
  runDetached(serve(std::move(exchange)), "PeerBridgeResponder._proxy");
}

QCoro::Task<void> PeerBridgeResponder::serve(std::shared_ptr<TunnelExchange> exchange) {
  LifeToken life = life_.token();
  // A copy, because server_ is gone if the responder is destroyed while the handler is suspended.
  const HttpHandler handler = server_;
  std::optional<std::string> failure;
  try {
    if (!handler) throw std::runtime_error("нет сервера");
    co_await handler(*exchange);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  // The error is carried here as text because C++ does not allow co_await inside a catch block.
  co_await exchange->finish(std::move(failure));
  if (life.gone()) co_return;
  const auto it = inFlight_.find(exchange->requestId());
  // The id may by now belong to a newer exchange that replaced this one, so the entry is removed
  // only if it is still this exchange.
  if (it != inFlight_.end() && it->second == exchange) inFlight_.erase(it);
}

}  // namespace ql
