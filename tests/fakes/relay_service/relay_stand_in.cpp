#include "tests/fakes/relay_service/relay_stand_in.h"

#include "app/core/http/http_connection.h"
#include "app/core/util/text_decoding.h"

#include <QFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <stdexcept>

namespace ql::fake {

namespace {

constexpr qint64 kHeadLimit = 64 * 1024;
constexpr qint64 kAgentHighWater = 4 * 1024 * 1024;
// Answer frames of one agent waiting for slow visitors: past the high-water
// mark the relay stops reading that agent's socket until they are below the
// low-water mark, so the agent meets back-pressure (as from a real relay)
// instead of the relay holding whatever it sends (400 MiB of a 1 GiB
// download before).
constexpr qint64 kAnswerHighWater = 8 * 1024 * 1024;
constexpr qint64 kAnswerLowWater = 2 * 1024 * 1024;
// What the agent's TLS socket may hold unread while the relay does not read.
constexpr qint64 kAgentReadBuffer = 1024 * 1024;

// A Content-Length as HTTP writes it: decimal digits only (stoull would take
// "-1" for 2^64 - 1 and throw on text).
std::optional<std::uint64_t> contentLengthOf(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

QString decoded(std::string_view text) {
  try {
    return QString::fromStdString(percentDecodeStrict(text, RawBytes::keep));
  } catch (const std::exception&) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
}

// A query read as a form: "+" is a space.
QUrlQuery formQuery(QString query) {
  query.replace(QLatin1Char('+'), QStringLiteral("%20"));
  return QUrlQuery(query);
}

QString formValue(const QUrlQuery& query, const QString& key) { return query.queryItemValue(key, QUrl::FullyDecoded); }

QCoro::Task<void> answerStatus(HttpExchange& ex, int status, QByteArray body = {}) {
  try {
    co_await ex.drainBody();
  } catch (const HttpAborted&) {
  }
  HttpResponseHead head;
  head.status = status;
  head.contentLength = static_cast<std::uint64_t>(body.size());
  if (!body.isEmpty()) head.set("Content-Type", "text/plain");
  co_await ex.sendHead(std::move(head));
  if (!body.isEmpty() && ex.request().method != "HEAD") co_await ex.sendBody(std::move(body));
}

}  // namespace

// What an agent sent back for one forwarded request, waiting for its visitor.
struct RelayStandIn::Answer {
  std::deque<std::pair<std::uint8_t, QByteArray>> frames;
  qint64 bytes = 0;
  bool gone = false;  // the agent's connection ended, or the answer outgrew its backlog
  std::shared_ptr<Wakeup> waiter;

  void notify() {
    if (auto w = std::exchange(waiter, nullptr)) w->fire(1);
  }
};

struct RelayStandIn::Agent {
  AgentInfo info;
  QPointer<QWebSocket> ws;
  QPointer<QSslSocket> tls;
  std::uint32_t nextId = 1;
  std::map<std::uint32_t, std::shared_ptr<Answer>> answers;
  bool paused = false;  // its socket is not read: answers wait for their visitors

  qint64 backlog() const {
    qint64 total = 0;
    for (const auto& [id, answer] : answers) total += answer->bytes;
    return total;
  }
};

RelayStandIn::RelayStandIn(QObject* parent)
    : QObject(parent),
      tls_(test::TestTlsIdentity::generate()),
      wsServer_(QStringLiteral("relay stand-in"), QWebSocketServer::NonSecureMode) {
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("relay stand-in: cannot listen");
  connect(&wsServer_, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* ws = wsServer_.nextPendingConnection()) onAgentSocket(ws);
  });
}

RelayStandIn::~RelayStandIn() {
  *alive_ = false;
  server_.close();
  waits_.cancelAll();
  const auto agents = std::exchange(agents_, {});
  for (const auto& agent : agents) {
    for (auto& [id, answer] : agent->answers) answer->gone = true;
    if (!agent->ws) continue;
    agent->ws->disconnect(this);
    agent->ws->abort();
  }
  for (const auto& socket : stalled_) {
    if (socket) socket->abort();
  }
}

QString RelayStandIn::endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

bool RelayStandIn::writeCaFile(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(tls_.caCertificate.toPem()) > 0;
}

void RelayStandIn::Listener::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(&owner_);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(owner_.tls_.serverCertificate);
  config.setPrivateKey(owner_.tls_.serverKey);
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  socket->setSslConfiguration(config);
  // Until the first request is routed the socket is the relay's own; a
  // client that leaves before that takes it with it.
  connect(socket, &QSslSocket::disconnected, &owner_, [socket] { socket->deleteLater(); });
  connect(socket, &QSslSocket::encrypted, &owner_, [this, socket] { owner_.onSocket(socket); });
  socket->startServerEncryption();
}

void RelayStandIn::onSocket(QSslSocket* socket) {
  connect(socket, &QSslSocket::readyRead, this, [this, socket] { routeFirstRequest(socket); });
  if (socket->bytesAvailable() > 0) routeFirstRequest(socket);
}

void RelayStandIn::routeFirstRequest(QSslSocket* socket) {
  const QByteArray head = socket->peek(kHeadLimit);
  if (head.indexOf("\r\n\r\n") < 0) {
    if (head.size() >= kHeadLimit) socket->abort();
    return;
  }
  socket->disconnect(this);
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  const QByteArray target = requestLine.value(1);
  const qsizetype qmark = target.indexOf('?');
  const QByteArray path = qmark < 0 ? target : target.left(qmark);
  if (path != "/fs-agent") {
    auto* connection = new HttpConnection(
        socket, [this](HttpExchange& ex) { return serveVisitor(ex); }, this);
    connection->start();
    return;
  }
  ++agentAttempts_;
  const QUrlQuery query = formQuery(qmark < 0 ? QString() : QString::fromUtf8(target.mid(qmark + 1)));
  const QString token = formValue(query, QStringLiteral("token"));
  if (agentMode_ == AgentMode::Stall) {
    stalled_.emplace_back(socket);
    return;
  }
  if (agentMode_ == AgentMode::Refuse || token.isEmpty() || !(acceptAll_ || tokens_.contains(token))) {
    const int status = agentMode_ == AgentMode::Refuse ? 503 : 403;
    auto* connection = new HttpConnection(
        socket, [status](HttpExchange& ex) { return answerStatus(ex, status); }, this);
    connection->start();
    return;
  }
  upgrading_.emplace_back(socket);
  wsServer_.handleConnection(socket);
}

void RelayStandIn::onAgentSocket(QWebSocket* ws) {
  ws->setParent(this);
  auto agent = std::make_unique<Agent>();
  agent->ws = ws;
  for (auto it = upgrading_.begin(); it != upgrading_.end();) {
    if (!*it) {
      it = upgrading_.erase(it);
    } else if ((*it)->peerPort() == ws->peerPort()) {
      agent->tls = *it;
      agent->tls->setReadBufferSize(kAgentReadBuffer);
      it = upgrading_.erase(it);
    } else {
      ++it;
    }
  }
  const QUrl url = ws->requestUrl();
  const QUrlQuery query = formQuery(url.query(QUrl::FullyEncoded));
  agent->info.token = formValue(query, QStringLiteral("token"));
  agent->info.share = formValue(query, QStringLiteral("share")) == QLatin1String("1");
  agent->info.device = formValue(query, QStringLiteral("device"));
  agent->info.name = formValue(query, QStringLiteral("name"));
  agent->info.lang = formValue(query, QStringLiteral("lang"));
  agent->info.sync = formValue(query, QStringLiteral("sync")) != QLatin1String("0");
  agent->info.query = url.query(QUrl::FullyEncoded);
  // A second registration of one token and device takes over.
  if (Agent* old = findAgent(agent->info.token, agent->info.share ? QString() : agent->info.device)) {
    if (old->ws) old->ws->abort();
  }
  Agent* raw = agent.get();
  agents_.push_back(std::move(agent));
  connect(ws, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray& m) { onAgentMessage(raw, m); });
  connect(ws, &QWebSocket::disconnected, this, [this, raw] { onAgentGone(raw); });
}

void RelayStandIn::onAgentGone(Agent* agent) {
  const auto it = std::find_if(agents_.begin(), agents_.end(), [agent](const auto& a) { return a.get() == agent; });
  if (it == agents_.end()) return;
  std::unique_ptr<Agent> gone = std::move(*it);
  agents_.erase(it);
  for (auto& [id, answer] : gone->answers) {
    answer->gone = true;
    answer->notify();
  }
  if (gone->ws) {
    gone->ws->disconnect(this);
    gone->ws->deleteLater();
  }
}

void RelayStandIn::onAgentMessage(Agent* agent, const QByteArray& message) {
  const auto frame = unpackFrame(message);
  if (!frame) return;
  const auto type = static_cast<TunnelFrameType>(frame->type);
  if (type == TunnelFrameType::PeerSignal) {
    onSignal(agent, frame->payload);
    return;
  }
  if (type != TunnelFrameType::ResponseHead && type != TunnelFrameType::ResponseBody &&
      type != TunnelFrameType::ResponseEnd && type != TunnelFrameType::Error) {
    return;
  }
  const auto it = agent->answers.find(frame->requestId);
  if (it == agent->answers.end()) {
    ++strayFrames_;
    return;
  }
  if (type == TunnelFrameType::ResponseEnd || type == TunnelFrameType::Error) endings_.push_back(type);
  it->second->frames.emplace_back(frame->type, frame->payload.toByteArray());
  it->second->bytes += frame->payload.size();
  it->second->notify();
  if (!agent->paused && agent->tls && agent->backlog() > kAnswerHighWater) {
    // The socket's signals stay quiet, so the WebSocket reads nothing more;
    // the TLS socket then stops reading the connection once its buffer is
    // full, and the agent's writes wait.
    agent->paused = true;
    agent->tls->blockSignals(true);
  }
}

void RelayStandIn::resumeIfDrained(Agent* agent) {
  if (!agent || !agent->paused || agent->backlog() > kAnswerLowWater) return;
  agent->paused = false;
  QPointer<QSslSocket> tls = agent->tls;
  if (!tls) return;
  tls->blockSignals(false);
  if (tls->state() != QAbstractSocket::ConnectedState) {
    // It ended while quiet: its disconnected signal was not heard.
    onAgentGone(agent);
    return;
  }
  // What arrived while quiet is read now.
  QMetaObject::invokeMethod(
      tls,
      [tls] {
        if (tls && tls->bytesAvailable() > 0) emit tls->readyRead();
      },
      Qt::QueuedConnection);
}

void RelayStandIn::onSignal(Agent* from, QByteArrayView payload) {
  const std::string_view text(payload.data(), static_cast<std::size_t>(payload.size()));
  OrderedJson signal = parseJsonText(text);
  if (signal.is_discarded() || !signal.is_object()) return;
  const std::string kind = signal.value("kind", std::string());
  const auto reply = [&](const OrderedJson& answer) {
    const std::string out = answer.dump();
    sendTo(from, packFrame(TunnelFrameType::PeerSignal, 0, QByteArray::fromStdString(out)));
  };
  if (kind == "turn") {
    reply(OrderedJson{{"kind", "turn"}, {"iceServers", turnServers_}});
    return;
  }
  const std::string to = signal.value("to", std::string());
  Agent* target = findAgent(from->info.token, QString::fromStdString(to));
  if (!target || target->info.share || to.empty()) {
    reply(OrderedJson{{"kind", "unreachable"}, {"to", to}});
    return;
  }
  signal["from"] = from->info.device.toStdString();
  sendTo(target, packFrame(TunnelFrameType::PeerSignal, 0, QByteArray::fromStdString(signal.dump())));
}

RelayStandIn::Agent* RelayStandIn::findAgent(const QString& token, const QString& device) const {
  for (const auto& agent : agents_) {
    if (agent->info.token != token || !agent->ws) continue;
    if (agent->info.share ? !device.isEmpty() : agent->info.device != device) continue;
    if (hidden_.contains({token, agent->info.device})) continue;
    return agent.get();
  }
  return nullptr;
}

std::vector<RelayStandIn::Agent*> RelayStandIn::agentsOf(const QString& token) const {
  std::vector<Agent*> out;
  for (const auto& agent : agents_) {
    if (agent->info.token == token && agent->ws && !hidden_.contains({token, agent->info.device}))
      out.push_back(agent.get());
  }
  return out;
}

std::vector<RelayStandIn::AgentInfo> RelayStandIn::agents() const {
  std::vector<AgentInfo> out;
  for (const auto& agent : agents_) {
    if (agent->ws) out.push_back(agent->info);
  }
  return out;
}

bool RelayStandIn::hasAgent(const QString& token, const QString& device) const {
  for (const auto& agent : agents_) {
    if (agent->ws && agent->info.token == token && agent->info.device == device) return true;
  }
  return false;
}

void RelayStandIn::dropAgent(const QString& token, const QString& device) {
  for (const auto& agent : agents_) {
    if (agent->ws && agent->info.token == token && agent->info.device == device) {
      // A reset, not a closing handshake: the agent sees the link break.
      if (agent->tls) {
        agent->tls->abort();
      } else {
        agent->ws->abort();
      }
    }
  }
}

void RelayStandIn::hideDevice(const QString& token, const QString& device, bool hidden) {
  if (hidden) {
    hidden_.insert({token, device});
  } else {
    hidden_.erase({token, device});
  }
}

qint64 RelayStandIn::queuedBytes() const {
  qint64 total = 0;
  for (const auto& agent : agents_) {
    for (const auto& [id, answer] : agent->answers) total += answer->bytes;
  }
  return total;
}

void RelayStandIn::sendTo(Agent* agent, const QByteArray& frame) {
  if (agent && agent->ws) agent->ws->sendBinaryMessage(frame);
}

QCoro::Task<void> RelayStandIn::sleep(int ms) {
  auto wait = waits_.make();
  QTimer::singleShot(ms, this, [wait] { wait->fire(1); });
  co_await wait->untilFired();
}

QCoro::Task<bool> RelayStandIn::roomToAgent(QPointer<QWebSocket> ws) {
  auto alive = alive_;
  while (true) {
    if (!*alive || !ws) co_return false;
    QPointer<QSslSocket> tls;
    for (const auto& agent : agents_) {
      if (agent->ws == ws) tls = agent->tls;
    }
    const qint64 pending = ws->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    if (pending <= kAgentHighWater) co_return true;
    auto wait = waits_.make();
    const auto a = connect(ws, &QWebSocket::bytesWritten, this, [wait] { wait->fire(1); });
    const auto b = connect(ws, &QWebSocket::disconnected, this, [wait] { wait->fire(1); });
    QMetaObject::Connection c;
    if (tls) c = connect(tls, &QSslSocket::encryptedBytesWritten, this, [wait] { wait->fire(1); });
    QTimer::singleShot(100, this, [wait] { wait->fire(1); });
    co_await wait->untilFired();
    if (!*alive) co_return false;
    disconnect(a);
    disconnect(b);
    disconnect(c);
  }
}

QCoro::Task<void> RelayStandIn::serveVisitor(HttpExchange& ex) {
  auto alive = alive_;
  const HttpRequest& req = ex.request();
  visits_.push_back(QString::fromStdString(req.method + " " + req.target));
  const std::string_view target = req.target;
  const auto qmark = target.find('?');
  const std::string_view path = target.substr(0, qmark);
  const std::string query = qmark == std::string_view::npos ? std::string() : std::string(target.substr(qmark + 1));

  if (path == "/fs-relay-health") {
    if (healthDelayMs_ > 0) co_await sleep(healthDelayMs_);
    if (!*alive) co_return;
    co_await answerStatus(ex, 200, "ok");
    co_return;
  }
  if (path.starts_with("/fs-wake/")) {
    if (req.method != "POST") {
      co_await answerStatus(ex, 405);
      co_return;
    }
    const QString token = decoded(path.substr(9));
    const QString from = formValue(formQuery(QString::fromStdString(query)), QStringLiteral("from"));
    wakes_.push_back({token, from});
    for (Agent* agent : agentsOf(token)) sendTo(agent, packFrame(TunnelFrameType::Wake, 0, from.toUtf8()));
    co_await answerStatus(ex, 200);
    co_return;
  }
  if (!path.starts_with("/fs/")) {
    co_await answerStatus(ex, 404);
    co_return;
  }
  if (publicAnswer_) {
    co_await answerStatus(ex, *publicAnswer_);
    co_return;
  }
  // "/fs/<token>/<device>/<rest>" or, for a share, "/fs/<token>/<rest>".
  const std::string_view afterFs = path.substr(4);
  const auto tokenEnd = afterFs.find('/');
  if (tokenEnd == std::string_view::npos) {
    co_await answerStatus(ex, 404);
    co_return;
  }
  const std::string_view rawToken = afterFs.substr(0, tokenEnd);
  const QString token = decoded(rawToken);
  const std::vector<Agent*> ofToken = agentsOf(token);
  Agent* agent = findAgent(token, QString());
  std::string prefix = "/fs/" + std::string(rawToken);
  std::string rest(afterFs.substr(tokenEnd));
  if (!agent) {
    const std::string_view afterToken = afterFs.substr(tokenEnd + 1);
    const auto deviceEnd = afterToken.find('/');
    const std::string_view rawDevice = afterToken.substr(0, deviceEnd);
    agent = findAgent(token, decoded(rawDevice));
    if (!agent) {
      const int status = ofToken.empty() ? 502 : 404;
      co_await answerStatus(ex, status);
      co_return;
    }
    prefix += "/" + std::string(rawDevice);
    rest = deviceEnd == std::string_view::npos ? std::string("/") : std::string(afterToken.substr(deviceEnd));
  }
  if (!agent->info.sync && req.headerOr("X-QuilVPN-Sync") == "1") {
    co_await answerStatus(ex, 403);
    co_return;
  }
  if (!query.empty()) rest += "?" + query;
  co_await forward(ex, agent, std::move(rest), std::move(prefix));
}

QCoro::Task<void> RelayStandIn::forward(HttpExchange& ex, Agent* agent, std::string path, std::string prefix) {
  auto alive = alive_;
  const AgentInfo info = agent->info;
  QPointer<QWebSocket> ws = agent->ws;
  if (latencyMs_ > 0) {
    co_await sleep(latencyMs_);
    if (!*alive) co_return;
  }
  const auto current = [&]() -> Agent* {
    for (const auto& a : agents_) {
      if (a->ws && a->ws == ws) return a.get();
    }
    return nullptr;
  };
  if (!current()) {
    co_await answerStatus(ex, 502);
    co_return;
  }
  const std::uint32_t id = current()->nextId++;
  auto answer = std::make_shared<Answer>();
  current()->answers[id] = answer;
  const auto release = [&] {
    if (Agent* a = current()) {
      a->answers.erase(id);
      resumeIfDrained(a);
    }
  };

  TunnelRequestHead head;
  head.method = ex.request().method;
  head.path = path;
  head.prefix = prefix;
  for (const auto& [name, value] : ex.request().headers) {
    auto same = std::find_if(head.headers.begin(), head.headers.end(),
                             [&](const auto& h) { return lowered(h.first) == lowered(name); });
    if (same == head.headers.end()) {
      head.headers.emplace_back(name, value);
    } else {
      same->second += ", " + value;
    }
  }
  int devices = 0;
  for (Agent* a : agentsOf(info.token)) devices += a->info.share ? 0 : 1;
  head.headers.emplace_back("X-Fs-Devices", std::to_string(devices));
  forwarded_.push_back({info.token, info.device, head});

  bool headSent = false;
  try {
    sendTo(current(), packFrame(TunnelFrameType::RequestHead, id, encodeRequestHead(head)));
    while (true) {
      QByteArray piece = co_await ex.readBody();
      if (!*alive) co_return;
      if (piece.isEmpty()) break;
      if (!co_await roomToAgent(ws)) break;
      sendTo(current(), packFrame(TunnelFrameType::RequestBody, id, piece));
    }
    if (!*alive) co_return;
    sendTo(current(), packFrame(TunnelFrameType::RequestEnd, id));

    bool failed = false;
    while (true) {
      if (answer->frames.empty()) {
        if (answer->gone) {
          failed = true;
          break;
        }
        answer->waiter = waits_.make();
        const auto wait = answer->waiter;
        co_await wait->untilFired();
        if (!*alive) co_return;
        continue;
      }
      auto [type, payload] = std::move(answer->frames.front());
      answer->frames.pop_front();
      answer->bytes -= payload.size();
      resumeIfDrained(current());
      const auto kind = static_cast<TunnelFrameType>(type);
      if (kind == TunnelFrameType::ResponseHead) {
        const auto decodedHead = decodeResponseHead(payload);
        if (!decodedHead || headSent) {
          failed = true;
          break;
        }
        HttpResponseHead out;
        out.status = decodedHead->status;
        out.contentLength.reset();
        bool badLength = false;
        for (const auto& [name, value] : decodedHead->headers) {
          if (lowered(name) == "content-length") {
            out.contentLength = contentLengthOf(value);
            badLength = badLength || !out.contentLength;
          } else {
            out.headers.emplace_back(name, value);
          }
        }
        if (badLength) {
          failed = true;
          break;
        }
        headSent = true;
        co_await ex.sendHead(std::move(out));
      } else if (kind == TunnelFrameType::ResponseBody) {
        if (!headSent) {
          failed = true;
          break;
        }
        co_await ex.sendBody(std::move(payload));
      } else if (kind == TunnelFrameType::ResponseEnd) {
        break;
      } else {
        failed = true;
        break;
      }
      if (!*alive) co_return;
    }
    release();
    if (failed && !headSent) {
      co_await answerStatus(ex, 502);
    } else if (failed) {
      throw HttpAborted("the agent's answer broke off");
    }
  } catch (...) {
    if (*alive) release();
    throw;
  }
}

}  // namespace ql::fake
