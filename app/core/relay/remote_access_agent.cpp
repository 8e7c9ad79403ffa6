/*
 * Keeps one WebSocket open to a relay and serves the HTTP requests that arrive through it as
 * frames. connectStep() guards a single attempt, connectOnce() opens the socket and adopt() puts
 * it to use; failures and closed connections lead back to scheduleReconnect(). Frames go through
 * onMessage() and dispatchFrame() to one exchange per request, served by a detached coroutine.
 * Callbacks and awaits may end the agent or replace the socket, so the code after them checks a
 * life token or compares the socket before touching members.
 */
#include "app/core/relay/remote_access_agent.h"

#include "app/core/diagnostics/socket_error_code.h"
#include "app/core/http/http_client.h"
#include "app/core/relay/relay_urls.h"
#include "app/core/relay/tunnel_exchange.h"
#include "app/core/relay/tunnel_link.h"
#include "app/core/state/detached.h"
#include "app/core/state/log_redaction.h"
#include "app/core/util/text_decoding.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QWebSocket>

#include <algorithm>
#include <cctype>
#include <string_view>

Q_LOGGING_CATEGORY(lcRelayAgent, "ql.relay")

namespace ql {

namespace {

// Why a wait ended. Opened, failed and closed concern sockets, answered concerns HTTP replies, and
// timed out serves both.
enum WaitReason { kOpened = 1, kFailed, kTimedOut, kAnswered, kClosed };

std::string lowered(std::string_view text) {
  std::string out(text);
  // The character is taken as unsigned because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Fields that belong to the visitor's connection to the relay, never to the
// request the server sees.
bool isHopField(const std::string& lower) {
  // The comparison is exact, so the name must be lowered first. The content length is dropped here
  // but handed to the exchange separately by startExchange().
  return lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding" ||
         lower == "keep-alive" || lower == "te" || lower == "trailer" || lower == "upgrade" || lower == "expect" ||
         lower == "proxy-connection";
}

QSslConfiguration tlsFor(const RelayAgentSettings& settings) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!settings.testCaCertificates.isEmpty()) tls.setCaCertificates(settings.testCaCertificates);
  return tls;
}

QNetworkRequest requestFor(const QUrl& url, const RelayAgentSettings& settings) {
  QNetworkRequest request(url);
  request.setSslConfiguration(tlsFor(settings));
  // Redirects are not followed, so callers judge the relay's own status; a 302 reaches
  // pingRelayHealth() as a 302. With the cache off, an answer shows the relay's present state.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  return request;
}

// Waits for the answer's head within `limitMs`, then for its end within
// `limitMs` more, dropping the body as it comes (it is never kept). Ends with
// kAnswered, kTimedOut or (the owner went away) Wakeup::kCancelled; the reply
// is aborted on a time-out.
QCoro::Task<int> awaitReply(QNetworkReply* reply, TimerSource& timers, std::shared_ptr<Wakeup> head,
                            std::shared_ptr<Wakeup> end, qint64 limitMs) {
  reply->setReadBufferSize(64 * 1024);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [head] { head->fire(kAnswered); });
  // Also releases the wait for the head when the reply ends without one. kAnswered therefore means
  // that the reply ended, not that it succeeded, and callers still have to look at the status.
  QObject::connect(reply, &QNetworkReply::finished, reply, [head, end] {
    head->fire(kAnswered);
    end->fire(kAnswered);
  });
  // A reply that finished before the connections above were made sends no further signal, so its
  // waits are fired by hand.
  if (reply->isFinished()) {
    head->fire(kAnswered);
    end->fire(kAnswered);
  }
  auto timer = timers.makeTimer();
  timer->start(limitMs, [head] { head->fire(kTimedOut); });
  const int headWhy = co_await head->untilFired();
  if (headWhy != kAnswered) {
    if (headWhy == kTimedOut) reply->abort();
    co_return headWhy;
  }
  // The body gets a full limit of its own, counted from the head, so the whole wait can take up to
  // twice `limitMs`.
  timer->start(limitMs, [end] { end->fire(kTimedOut); });
  const int why = co_await end->untilFired();
  if (why == kTimedOut) reply->abort();
  co_return why;
}

std::optional<int> statusOf(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP answer arrived, for example after a refused connection.
  if (!status.isValid()) return std::nullopt;
  return status.toInt();
}

}  // namespace

// The timers are made from `env_` because `env` has been moved from by then, so `env_` must stay
// declared before them.
RemoteAccessAgent::RemoteAccessAgent(Params params, Environment env, QObject* parent)
    : QObject(parent),
      params_(std::move(params)),
      env_(std::move(env)),
      reconnectTimer_(env_.timers->makeTimer()),
      pingTimer_(env_.timers->makeTimer()),
      wakeTimer_(env_.timers->makeTimer()) {}

RemoteAccessAgent::~RemoteAccessAgent() {
  // Ended first, so coroutines resumed by the aborts and cancellations below see the agent gone
  // and leave its members alone.
  life_.end();
  running_ = false;
  reconnectTimer_->stop();
  pingTimer_->stop();
  wakeTimer_->stop();
  // Requests end now: their handlers unwind while everything they use is
  // still there. Every other wait of the agent is ended as well, so no
  // coroutine frame is left suspended.
  if (link_) link_->close();
  // Taken out of the member before the loop, so a handler unwinding during abort() cannot change
  // the map being walked.
  auto exchanges = std::exchange(exchanges_, {});
  for (auto& [id, exchange] : exchanges) exchange->abort(true);
  waits_.cancelAll();
}

// ---------------------------------------------------------------- lifecycle

void RemoteAccessAgent::start() {
  if (running_) return;
  running_ = true;
  runDetached(connectStep(), "RemoteAccessAgent._connect");
}

QCoro::Task<void> RemoteAccessAgent::stop() {
  // Cleared first: an attempt woken by the abort below then ends without counting a failure or
  // scheduling another.
  running_ = false;
  reconnectTimer_->stop();
  wakeTimer_->stop();
  connecting_ = false;
  attemptStart_.reset();
  if (attemptSocket_) attemptSocket_->abort();  // the attempt sees the agent stopped and closes it
  QWebSocket* old = dropSocket();
  // All state is reset before the await, and nothing is touched after it, so a start() during the
  // closing wait keeps what it sets up.
  ordered_.clear();
  nextIndex_ = 0;
  currentRelay_.clear();
  preferredFailures_ = 0;
  unreachableReported_ = false;
  if (old) co_await closeQuietly(old);
}

void RemoteAccessAgent::kick() {
  if (!running_) return;
  // Lets a new attempt begin after the shortest delay even if one is still waiting. If both open,
  // connectOnce() keeps the first and closes the other. With a live socket the scheduled step does
  // nothing.
  connecting_ = false;
  attemptStart_.reset();
  backoffMs_ = kMinBackoffMs;
  scheduleReconnect();
}

QCoro::Task<void> RemoteAccessAgent::forceReconnect() {
  LifeToken life = life_.token();
  QWebSocket* old = dropSocket();
  if (old) co_await closeQuietly(old);
  // dropSocket() cut the signals, so onClosed() will not run for this socket and the reconnect has
  // to be scheduled here. During the wait the agent may have been stopped or destroyed.
  if (life.alive() && running_) scheduleReconnect();
}

bool RemoteAccessAgent::reconnectPending() const { return reconnectTimer_->isActive(); }

bool RemoteAccessAgent::looksStale() const {
  return isStaleFor(socket_ != nullptr, lastReceived_, env_.clock->elapsedMs());
}

bool RemoteAccessAgent::looksDead() const {
  // The start time counts only while an attempt is under way; a leftover value from a finished one
  // must not hide a dead agent.
  return isDeadFor(running_, socket_ != nullptr, reconnectPending(), connecting_ ? attemptStart_ : std::nullopt,
                   env_.clock->elapsedMs());
}

bool RemoteAccessAgent::isStaleFor(bool socketPresent, std::optional<qint64> lastReceivedMs, qint64 nowMs) {
  // Needs both a socket and a recorded arrival. A silence of exactly kStaleAfterMs is not yet
  // stale.
  return socketPresent && lastReceivedMs && nowMs - *lastReceivedMs > kStaleAfterMs;
}

bool RemoteAccessAgent::isDeadFor(bool running, bool socketPresent, bool reconnectPending,
                                  std::optional<qint64> attemptStartMs, qint64 nowMs) {
  // Dead means running with nothing that would bring a connection: no socket, no timer, and no
  // attempt or one older than kDeadAttemptMs.
  return running && !socketPresent && !reconnectPending &&
         (!attemptStartMs || nowMs - *attemptStartMs > kDeadAttemptMs);
}

std::string RemoteAccessAgent::logSafe(const QString& text) const {
  // Error texts may quote the address, whose query and paths carry the
  // token; the token names the account and lets an agent register.
  QString out = text;
  // An empty token must be skipped, as replacing an empty string would insert the mask between
  // characters. The token is masked in each form it can take in an address: "a b", "a+b" and
  // "a%20b".
  if (!params_.token.isEmpty()) {
    for (const QString& form : {params_.token, formEncoded(params_.token), componentEncoded(params_.token)})
      out.replace(form, QStringLiteral("***"));
  }
  return maskCredentials(out.toStdString());
}

void RemoteAccessAgent::callback(const std::function<void()>& cb) {
  if (cb) cb();
}

// ---------------------------------------------------------------- connecting

QStringList RemoteAccessAgent::orderedRelays(const QStringList& relays, const QString& preferredRelay,
                                             const RelayAgentSettings& settings) {
  // Keeps the given order without blanks and repeats. {"a", "", "b", "a"} gives {"a", "b"}; with
  // "b" preferred it gives just {"b"}, and with "c" preferred, which is not listed, still {"a",
  // "b"}.
  QStringList list;
  for (const QString& relay : relays) {
    if (relay.trimmed().isEmpty() || list.contains(relay)) continue;
    list.append(relay);
  }
  if (list.isEmpty()) list.append(settings.fallbackRelayHost());
  if (!preferredRelay.isEmpty() && list.contains(preferredRelay)) return {preferredRelay};
  return list;
}

QStringList RemoteAccessAgent::rankRelays() const {
  return orderedRelays(params_.relays, params_.preferredRelay, env_.settings);
}

QCoro::Task<void> RemoteAccessAgent::connectStep() {
  // The timer may fire after a stop, or after another attempt has already connected.
  if (!running_ || socket_) co_return;
  if (connecting_) {
    // One attempt at a time: look again once this one has had its time.
    reconnectTimer_->start(kBusyRecheckMs, [this] { runDetached(connectStep(), "RemoteAccessAgent._connect"); });
    co_return;
  }
  connecting_ = true;
  attemptStart_ = env_.clock->elapsedMs();
  LifeToken life = life_.token();
  bool failed = false;
  try {
    co_await connectOnce();
  } catch (const std::exception& e) {
    qCWarning(lcRelayAgent).noquote() << "connect step failed:"
                                      << QString::fromStdString(logSafe(QString::fromUtf8(e.what())));
    failed = true;
  }
  // After this point members are used, so a destroyed agent must return here.
  if (life.gone()) co_return;
  // connectOnce() schedules the retry for its ordinary failures; only an exception leaves that to
  // this step.
  if (failed) scheduleReconnect();
  connecting_ = false;
}

QCoro::Task<void> RemoteAccessAgent::connectOnce() {
  if (!running_) co_return;
  // Once each relay of the list has been tried, the list is ranked again from the parameters and
  // starts over.
  if (ordered_.isEmpty() || nextIndex_ >= ordered_.size()) {
    ordered_ = rankRelays();
    nextIndex_ = 0;
  }
  if (!running_) co_return;
  if (ordered_.isEmpty()) {
    scheduleReconnect();
    co_return;
  }
  const QString relay = ordered_.at(nextIndex_);

  // Empty values are left out, `share` is sent only when on and `sync` only when off. Token "t k"
  // and device "d" with sync off give "token=t+k&device=d&sync=0".
  QString query = QStringLiteral("token=") + formEncoded(params_.token);
  if (!params_.deviceKey.isEmpty()) query += QStringLiteral("&device=") + formEncoded(params_.deviceKey);
  if (!params_.deviceName.isEmpty()) query += QStringLiteral("&name=") + formEncoded(params_.deviceName);
  if (!params_.lang.isEmpty()) query += QStringLiteral("&lang=") + formEncoded(params_.lang);
  if (params_.share) query += QStringLiteral("&share=1");
  if (!params_.syncEnabled) query += QStringLiteral("&sync=0");
  const auto url = relayUrl(QStringLiteral("wss"), relay, QStringLiteral("/fs-agent?") + query);
  // Counts as a failed attempt, so an unusable entry is passed over and the next relay gets its
  // turn.
  if (!url) {
    qCWarning(lcRelayAgent).noquote() << "not a relay endpoint:" << relay;
    failAttempt(relay);
    co_return;
  }

  LifeToken life = life_.token();
  auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  ws->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
  ws->setSslConfiguration(tlsFor(env_.settings));
  auto wait = waits_.make();
  connect(ws, &QWebSocket::connected, ws, [wait] { wait->fire(kOpened); });
  // A failure may raise both this and the error signal. onClosed() ignores a socket that is not in
  // use, and after the first call has dropped the socket, a second finds no match.
  connect(ws, &QWebSocket::disconnected, this, [this, wait, ws] {
    wait->fire(kFailed);
    onClosed(ws);
  });
  connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this, wait, ws](QAbstractSocket::SocketError) {
            wait->fire(kFailed);
            onClosed(ws);
          });
  // Messages may follow the handshake before this attempt resumes: they are
  // kept and handled once the socket is adopted.
  connect(ws, &QWebSocket::binaryMessageReceived, this,
          [this, ws](const QByteArray& message) { onMessage(ws, message, true); });
  connect(ws, &QWebSocket::textMessageReceived, this,
          [this, ws](const QString& message) { onMessage(ws, message.toUtf8(), false); });
  connect(ws, &QWebSocket::pong, this, [this, ws](quint64, const QByteArray&) {
    // A pong from a socket that is no longer in use says nothing about the current link.
    if (ws != socket_) return;
    // An answered ping shows the link alive as well as any message does.
    pingUnanswered_ = false;
    lastReceived_ = env_.clock->elapsedMs();
  });
  auto timeout = env_.timers->makeTimer();
  timeout->start(kConnectTimeoutMs, [wait] { wait->fire(kTimedOut); });
  // Set before opening, so stop() can abort this socket and onMessage() can recognise its early
  // messages.
  attemptSocket_ = ws;
  early_.clear();
  ws->open(QNetworkRequest(*url));

  const int why = co_await wait->untilFired();
  if (life.gone()) co_return;  // the socket went with the agent
  timeout->stop();
  // A newer attempt, let in by kick(), may have put its own socket here; that one must stay.
  if (attemptSocket_ == ws) attemptSocket_ = nullptr;

  // The open signal alone is not enough: while this coroutine waited, the agent may have stopped,
  // another socket may have been adopted, or this one may have closed again.
  if (why == kOpened && running_ && !socket_ && ws->state() == QAbstractSocket::ConnectedState) {
    adopt(ws, relay);
    co_return;
  }
  const bool opened = why == kOpened;
  // The error is read while the socket still holds it, before the abort below.
  const QString error = why == kTimedOut ? QStringLiteral("no answer within 20 s") : ws->errorString();
  const std::error_code code = why == kTimedOut ? std::error_code() : socketErrorCode(ws->error());
  early_.clear();
  // Cuts the agent's connections first, so abort() cannot bring signals back into it.
  ws->disconnect(this);
  ws->abort();
  ws->deleteLater();
  // Stopped while opening, or another attempt won: the socket is simply
  // closed. Neither counts as a failure.
  if (!running_ || (opened && socket_)) co_return;
  const std::string text = logSafe(error);
  qCInfo(lcRelayAgent).noquote() << "connect to" << relay << "failed:" << QString::fromStdString(text);
  env_.notes->noteIfFdExhaustion(code, text, "RemoteAccessAgent._connectOnce");
  failAttempt(relay);
}

void RemoteAccessAgent::failAttempt(const QString& relay) {
  // The next attempt takes the following relay; an index past the end makes connectOnce() rank the
  // list again.
  ++nextIndex_;
  if (!params_.preferredRelay.isEmpty() && params_.preferredRelay == relay) {
    ++preferredFailures_;
    // One failure may be a passing fault, so the second without a connection in between is
    // reported. The flag keeps a third and later ones quiet until adopt() or stop() clears it.
    if (preferredFailures_ >= 2 && !unreachableReported_) {
      unreachableReported_ = true;
      LifeToken life = life_.token();
      if (params_.onRelayUnreachable) params_.onRelayUnreachable(relay);
      if (life.gone()) return;
    }
  }
  scheduleReconnect();
}

void RemoteAccessAgent::adopt(QWebSocket* ws, const QString& relay) {
  // The socket, link and times are set before any callback runs, so a callback that sends a signal
  // or asks for the state finds the agent connected.
  socket_ = ws;
  link_ = std::make_shared<TunnelLink>(ws);
  // Weak, so the signal closures do not keep a dropped link alive.
  std::weak_ptr<TunnelLink> weakLink = link_;
  connect(ws, &QWebSocket::bytesWritten, this, [weakLink](qint64) {
    if (auto link = weakLink.lock()) link->onWritten();
  });
  // Over TLS, bytes accepted by the socket are encrypted and leave later; this second signal tells
  // the link when they really go out.
  if (auto* tls = ws->findChild<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
    connect(tls, &QSslSocket::encryptedBytesWritten, this, [weakLink](qint64) {
      if (auto link = weakLink.lock()) link->onWritten();
    });
  }
  const qint64 now = env_.clock->elapsedMs();
  connectedAt_ = now;
  // Connecting counts as an arrival, which gives looksStale() a starting point before the first
  // message.
  lastReceived_ = now;
  // After this connection ends, the search begins again at the first relay of the list.
  nextIndex_ = 0;
  currentRelay_ = relay;
  preferredFailures_ = 0;
  armPing();
  qCInfo(lcRelayAgent).noquote() << "connected to" << relay;

  LifeToken life = life_.token();
  if (unreachableReported_) {
    // Cleared before the callback, so the recovery is told once even if the callback leads to
    // another connection.
    unreachableReported_ = false;
    callback(params_.onRelayReachable);
    // Each callback may destroy the agent, stop it or replace the socket; the rest of the sequence
    // then no longer applies.
    if (life.gone() || socket_ != ws) return;
  }
  if (params_.onRelay) params_.onRelay(relay);
  if (life.gone() || socket_ != ws) return;
  callback(params_.onConnected);
  if (life.gone() || socket_ != ws) return;
  // Moved out before the replay, which runs in arrival order and after onConnected, so requests
  // are not served before the owner knows of the connection.
  auto early = std::exchange(early_, {});
  for (const auto& [message, binary] : early) {
    onMessage(ws, message, binary);
    if (life.gone() || socket_ != ws) return;
  }
}

void RemoteAccessAgent::scheduleReconnect() {
  if (!running_) return;
  const qint64 now = env_.clock->elapsedMs();
  const qint64 lasted = connectedAt_ ? now - *connectedAt_ : 0;
  connectedAt_.reset();
  // Only a connection that lasted resets the delay. A relay that accepts and soon drops still
  // meets growing pauses: the minimum, twice that, four times that, up to kMaxBackoffMs.
  if (lasted >= kStableConnectionMs) backoffMs_ = kMinBackoffMs;
  // Uses the present delay; the doubling below applies to the next call.
  reconnectTimer_->start(backoffMs_, [this] { runDetached(connectStep(), "RemoteAccessAgent._connect"); });
  backoffMs_ = std::clamp(backoffMs_ * 2, kMinBackoffMs, kMaxBackoffMs);
}

void RemoteAccessAgent::onMessage(QWebSocket* ws, const QByteArray& message, bool binary) {
  if (ws != socket_) {
    // Messages from a socket still being opened wait for adopt(); those from any other socket are
    // dropped.
    if (ws == attemptSocket_) early_.emplace_back(message, binary);
    return;
  }
  // Recorded before the checks, so text messages and unreadable frames, though not acted on, also
  // show that the link is alive.
  lastReceived_ = env_.clock->elapsedMs();
  if (!binary) return;
  const auto frame = unpackFrame(message);
  if (!frame) return;
  dispatchFrame(frame->type, frame->requestId, frame->payload);
}

void RemoteAccessAgent::onClosed(QWebSocket* ws) {
  if (ws != socket_) return;
  qCInfo(lcRelayAgent).noquote() << "connection to" << currentRelay_ << "closed";
  // Dropped before the callback, so the owner sees the agent disconnected, and later signals of
  // this socket no longer arrive.
  QWebSocket* old = dropSocket();
  runDetached(closeQuietly(old), "RemoteAccessAgent._onClosed");
  LifeToken life = life_.token();
  callback(params_.onDisconnected);
  if (life.gone()) return;
  scheduleReconnect();
}

QWebSocket* RemoteAccessAgent::dropSocket() {
  QWebSocket* old = std::exchange(socket_, nullptr);
  pingTimer_->stop();
  pingUnanswered_ = false;
  // Exchanges share the link, so releasing the pointer alone would not stop their writes; closing
  // it does.
  if (link_) link_->close();
  link_.reset();
  // Every request of the old link ends; their handlers stop at their next
  // read or write, and nothing more goes out for them.
  auto exchanges = std::exchange(exchanges_, {});
  for (auto& [id, exchange] : exchanges) exchange->abort(false);
  // The socket is returned still open, and the caller must pass it to closeQuietly(). It remains a
  // child of the agent.
  if (old) old->disconnect(this);
  return old;
}

QCoro::Task<void> RemoteAccessAgent::closeQuietly(QWebSocket* ws) {
  if (!ws) co_return;
  // The socket may be deleted while the closing handshake is awaited, so it is checked again
  // before use.
  QPointer<QWebSocket> guard(ws);
  LifeToken life = life_.token();
  if (ws->state() != QAbstractSocket::UnconnectedState) {
    auto wait = waits_.make();
    connect(ws, &QWebSocket::disconnected, ws, [wait] { wait->fire(kClosed); });
    auto timer = env_.timers->makeTimer();
    // A relay that does not answer the close holds this up for at most two seconds, after which
    // the socket is aborted.
    timer->start(2000, [wait] { wait->fire(kTimedOut); });
    ws->close(QWebSocketProtocol::CloseCodeGoingAway);
    co_await wait->untilFired();
    if (life.gone()) co_return;
  }
  if (guard) {
    guard->abort();
    guard->deleteLater();
  }
}

void RemoteAccessAgent::armPing() {
  pingTimer_->start(kPingIntervalMs, [this] { onPingDue(); });
}

void RemoteAccessAgent::onPingDue() {
  if (!socket_) return;
  if (pingUnanswered_) {
    // The last ping got no answer within a whole interval: the link is dead.
    qCInfo(lcRelayAgent).noquote() << "relay" << currentRelay_ << "stopped answering pings";
    // The abort leads through onClosed() to a reconnect, and adopt() arms the ping timer for the
    // next socket.
    socket_->abort();
    return;
  }
  pingUnanswered_ = true;
  socket_->ping();
  armPing();
}

void RemoteAccessAgent::send(TunnelFrameType type, std::uint32_t requestId, const QByteArray& payload) {
  // Without a link the frame is dropped silently, so a caller that must know checks for the socket
  // first.
  if (link_) link_->send(packFrame(type, requestId, payload));
}

// ---------------------------------------------------------------- frames

void RemoteAccessAgent::dispatchFrame(std::uint8_t type, std::uint32_t requestId, QByteArrayView payload) {
  switch (static_cast<TunnelFrameType>(type)) {
    case TunnelFrameType::RequestHead: {
      if (const auto head = decodeRequestHead(payload)) startExchange(requestId, *head);
      return;
    }
    case TunnelFrameType::RequestBody: {
      // An unknown id is normal: the exchange may have finished and been forgotten while the rest
      // of its body was still on the way.
      const auto it = exchanges_.find(requestId);
      if (it != exchanges_.end()) it->second->pushBody(payload.toByteArray());
      return;
    }
    case TunnelFrameType::RequestEnd: {
      const auto it = exchanges_.find(requestId);
      if (it != exchanges_.end()) it->second->endBody();
      return;
    }
    case TunnelFrameType::Wake: {
      const QString from = QString::fromUtf8(payload);
      // postWake() also posts to the relay this agent is connected to, naming this device as the
      // sender, so its own wake can come back and must not count.
      if (from != params_.deviceKey) callback(params_.onWake);
      return;
    }
    case TunnelFrameType::PeerSignal: {
      // Size and encoding are checked before parsing, and anything that is not a JSON object is
      // ignored without closing the link.
      if (payload.size() > kMaxSignalBytes) return;
      const std::string_view text(payload.data(), static_cast<std::size_t>(payload.size()));
      if (!isValidUtf8(text)) return;
      OrderedJson signal = parseJsonText(text);
      if (signal.is_discarded() || !signal.is_object()) return;
      if (params_.onP2pSignal) params_.onP2pSignal(signal);
      return;
    }
    default:
      return;
  }
}

HttpRequest RemoteAccessAgent::localRequest(const TunnelRequestHead& head) const {
  HttpRequest request;
  request.method = head.method;
  request.target = head.path;
  const bool credentials = !params_.authUser.isEmpty();
  for (const auto& [name, value] : head.headers) {
    const std::string lower = lowered(name);
    // These names are reserved for the fields added below. A visitor's "X-QuilVPN-Readonly: 0" is
    // dropped, and "1" is added if the agent is read-only.
    if (isHopField(lower) || lower.starts_with("x-quilvpn-")) continue;
    // Only the relay names the public prefix; a visitor's own would pass
    // for it.
    if (lower == "x-forwarded-prefix") continue;
    // Replaced by the agent's own credentials below; without any, the visitor's field passes
    // through to the server.
    if (credentials && lower == "authorization") continue;
    request.headers.emplace_back(name, value);
  }
  if (!head.prefix.empty()) request.headers.emplace_back("X-Forwarded-Prefix", head.prefix);
  if (!params_.baseSubpath.isEmpty())
    request.headers.emplace_back("X-QuilVPN-Base", componentEncoded(params_.baseSubpath).toStdString());
  if (params_.readOnly) request.headers.emplace_back("X-QuilVPN-Readonly", "1");
  if (!params_.slotAddress.isEmpty())
    request.headers.emplace_back("X-QuilVPN-Slot-Addr", params_.slotAddress.toStdString());
  if (credentials) {
    // User "u" with password "p" gives "u:p", sent as "Basic dTpw".
    const std::string pair = (params_.authUser + QLatin1Char(':') + params_.authPass).toStdString();
    request.headers.emplace_back("authorization", "Basic " + base64Encode(pair));
    request.headers.emplace_back("X-QuilVPN-Share", "1");
  }
  return request;
}

void RemoteAccessAgent::startExchange(std::uint32_t requestId, const TunnelRequestHead& head) {
  if (const auto it = exchanges_.find(requestId); it != exchanges_.end()) {
    // The relay reuses an id only for a new request: the old one is over.
    it->second->abort(false);
    exchanges_.erase(it);
  }
  // The exchange shares the present link, so its answer can go only to the connection its request
  // came from.
  auto exchange = std::make_shared<TunnelExchange>(requestId, localRequest(head), link_);
  exchange->declareBodyLength(findHeader(head.headers, "content-length"));
  // Entered before the handler starts, because the coroutine runs at once and the frames that
  // follow find their exchange by id.
  exchanges_.emplace(requestId, exchange);
  runDetached(serveExchange(std::move(exchange)), "RemoteAccessAgent._handle");
}

QCoro::Task<void> RemoteAccessAgent::serveExchange(std::shared_ptr<TunnelExchange> exchange) {
  LifeToken life = life_.token();
  // A copy held in the coroutine frame, so the handler stays valid for as long as the request
  // runs.
  const HttpHandler handler = params_.server;
  std::optional<std::string> failure;
  try {
    if (handler) {
      co_await handler(*exchange);
    } else {
      HttpResponseHead head;
      head.status = 503;
      co_await exchange->sendHead(std::move(head));
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  // Reached after success and failure alike, so the request is closed either way, with the error
  // text if the handler threw.
  co_await exchange->finish(std::move(failure));
  if (life.alive()) forget(exchange);
}

void RemoteAccessAgent::forget(const std::shared_ptr<TunnelExchange>& exchange) {
  const auto it = exchanges_.find(exchange->requestId());
  // The id may already belong to a newer request, so the entry is removed only if it is still this
  // exchange.
  if (it != exchanges_.end() && it->second == exchange) exchanges_.erase(it);
}

bool RemoteAccessAgent::sendP2pSignal(const OrderedJson& signal) {
  if (!socket_) return false;
  std::string text;
  try {
    // Refused before serialising, which goes as deep as the value nests. An exception from either
    // step also gives false.
    if (nestsDeeperThan(signal, kMaxJsonNesting)) return false;
    text = signal.dump();
  } catch (const std::exception&) {
    return false;
  }
  // Id 0, as a signal belongs to no request. True means that the frame was handed to the link, not
  // that the peer received it.
  send(TunnelFrameType::PeerSignal, 0, QByteArray::fromStdString(text));
  return true;
}

// ---------------------------------------------------------------- wakes and probes

QNetworkAccessManager* RemoteAccessAgent::http() {
  if (!http_) {
    http_ = std::make_unique<HttpClient>();
    http_->manager().setTransferTimeout(10'000);
  }
  return &http_->manager();
}

QNetworkRequest RemoteAccessAgent::httpRequest(const QUrl& url) const { return requestFor(url, env_.settings); }

void RemoteAccessAgent::notifyIndexChanged() {
  // Each change is announced twice, now and once more after kWakeRepeatMs, so a wake lost the
  // first time has a second chance.
  wakeTimer_->start(kWakeRepeatMs, [this] { postWake(); });
  postWake();
}

void RemoteAccessAgent::postWake() {
  if (params_.token.isEmpty() || params_.deviceKey.isEmpty() || !params_.syncEnabled) return;
  QStringList targets;
  for (const QString& relay : params_.relays) {
    if (!relay.trimmed().isEmpty() && !targets.contains(relay)) targets.append(relay);
  }
  // The agent may be connected to the fallback host, which is missing from the list: with no
  // relays given, it becomes the only target.
  if (!currentRelay_.isEmpty() && !targets.contains(currentRelay_)) targets.append(currentRelay_);
  // The token is part of the path, where a space must be "%20"; the device key is a query value,
  // where it becomes "+".
  const QString path = QStringLiteral("/fs-wake/") + componentEncoded(params_.token) + QStringLiteral("?from=") +
                       formEncoded(params_.deviceKey);
  for (const QString& target : targets) {
    if (const auto url = relayUrl(QStringLiteral("https"), target, path))
      runDetached(fireAndForgetPost(*url), "RemoteAccessAgent.fireAndForgetPost");
  }
}

QCoro::Task<void> RemoteAccessAgent::fireAndForgetPost(QUrl url) {
  LifeToken life = life_.token();
  FetchRequest wake;
  wake.request = httpRequest(url);
  wake.request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
  wake.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
  wake.verb = "POST";
  wake.body = QByteArray("");
  // The head within the limit, then its end within as much again; the
  // answer's body is never looked at.
  wake.limits.connect = std::chrono::milliseconds(kWakeLimitMs);
  wake.limits.total = std::chrono::milliseconds(2 * kWakeLimitMs);
  wake.limits.maxBytes = 0;
  wake.truncate = true;
  wake.accepted = {};
  // A call of its own, so a wake still on its way when the agent goes ends
  // by its own limits.
  const FetchResult answer = co_await boundedFetch(std::move(wake));
  if (life.gone()) co_return;
  // Status 0 with a network error means that no HTTP answer came, which is when a shortage of
  // descriptors can be the cause.
  if (answer.error == FetchError::network && answer.status == 0) {
    env_.notes->noteIfFdExhaustion({}, logSafe(answer.errorText), "RemoteAccessAgent.fireAndForgetPost");
  }
}

QCoro::Task<std::optional<bool>> RemoteAccessAgent::probeAddressable() {
  // Asks the relay for this device's own public path. A status of 200 or 401 gives true, 404 or
  // 502 gives false, and an empty result means that nothing could be learned.
  if (currentRelay_.isEmpty() || params_.token.isEmpty() || params_.deviceKey.isEmpty()) co_return std::nullopt;
  const auto url = relayUrl(QStringLiteral("https"), currentRelay_,
                            QStringLiteral("/fs/") + componentEncoded(params_.token) + QLatin1Char('/') +
                                componentEncoded(params_.deviceKey) + QStringLiteral("/?syncindex=1&ver=1"));
  if (!url) co_return std::nullopt;
  LifeToken life = life_.token();
  QNetworkReply* reply = http()->get(httpRequest(*url));
  const QPointer<QNetworkReply> guard(reply);
  auto head = waits_.make();
  auto end = waits_.make();
  const int why = co_await awaitReply(reply, *env_.timers, head, end, kProbeLimitMs);
  // The reply belongs to the agent's HTTP client and may have gone with it during the wait.
  if (life.gone() || !guard) co_return std::nullopt;
  reply->deleteLater();
  // The answer's status counts even when its body did not arrive in time.
  if (const auto status = statusOf(reply); status && head->reason() == kAnswered)
    co_return *status != 404 && *status != 502;
  if (why != kAnswered) co_return std::nullopt;
  // Running out of descriptors is a fault on this computer, and it is reported as not addressable
  // rather than unknown.
  if (env_.notes->noteIfFdExhaustion({}, logSafe(reply->errorString()), "RemoteAccessAgent.probeAddressable")) {
    co_return false;
  }
  co_return std::nullopt;
}

// Works only on its own copies of the arguments and needs no life token.
QCoro::Task<qint64> RemoteAccessAgent::pingRelayHealth(QString host, Environment env) {
  const auto url = relayUrl(QStringLiteral("https"), host, QStringLiteral("/fs-relay-health"));
  if (!url) co_return kUnreachableMs;
  // A client of its own, dropped with its connections when the ping ends.
  HttpClient client;
  client.manager().setTransferTimeout(static_cast<int>(kHealthLimitMs));
  const qint64 started = env.clock->elapsedMs();
  QNetworkReply* reply = client.manager().get(requestFor(*url, env.settings));
  auto head = std::make_shared<Wakeup>();
  const int why = co_await awaitReply(reply, *env.timers, head, std::make_shared<Wakeup>(), kHealthLimitMs);
  const qint64 elapsed = env.clock->elapsedMs() - started;
  const auto status = statusOf(reply);
  // Any status from 200 to 499 shows that the relay answers, even a 404; 500 and above count as
  // unreachable. Started at 1000 and ended at 1080, the result is 80, which includes the body.
  if (why != kAnswered || !status || *status < 200 || *status > 499) co_return kUnreachableMs;
  co_return elapsed;
}

}  // namespace ql
