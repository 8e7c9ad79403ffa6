/*
 * Runs an HTTPS account service inside the test process. Each StandInFront owns one loopback port
 * and turns an incoming request into a plain record, which it passes to
 * AccountServiceStandIn::handle. That method stores the record, acts out the port's behaviour and,
 * when it is to answer, looks for a canned reply, then a route, then falls back to 404. The fronts
 * share one store, router and request list, so a change made through one port is visible through
 * the others. Requests are served from the Qt event loop, which must be running while a client
 * waits.
 */
#include "tests/fakes/account_service/account_service_stand_in.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::fake {

// One listening address of the stand-in.
class StandInFront : public QAbstractHttpServer {
 public:
  StandInFront(AccountServiceStandIn& owner, int index, const test::TestTlsIdentity& tls)
      : owner_(owner), index_(index) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls.serverCertificate);
    config.setPrivateKey(tls.serverKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    // TLS has to be set up before listen(), which decides there what kind of server to open.
    sslSetup(config);
    // Port 0 lets the system pick a free port. The result is kept, because setListening must come
    // back on the same one for base URLs to stay valid.
    port_ = listen(QHostAddress::LocalHost, 0);
    if (port_ == 0) throw std::runtime_error("stand-in: cannot listen on 127.0.0.1");
  }

  ~StandInFront() override {
    // Stalled connections are still open; close them so nothing outlives us.
    for (QTcpServer* server : servers()) {
      for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) socket->abort();
    }
    releasePort();
  }

  quint16 port() const { return port_; }
  AccountServiceStandIn::Behaviour behaviour = AccountServiceStandIn::Behaviour::Serve;
  std::chrono::milliseconds delay{0};

  // Safe to repeat in either state: a port already held is not bound twice, and a server already
  // listening is left alone.
  void setListening(bool on) {
    for (QTcpServer* server : servers()) {
      if (!on) {
        server->close();
        // Connections already open (kept alive by a client) go too, so the
        // next request has to connect and is refused.
        for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) socket->abort();
        // These are the connections that have carried a request. The QPointer is null for a socket
        // Qt has deleted meanwhile.
        for (const QPointer<QTcpSocket>& socket : std::as_const(sockets_)) {
          if (socket) socket->abort();
        }
        sockets_.clear();
        // Can succeed only after the close above, since the listener itself occupies the port
        // until then.
        holdPort();
      } else if (!server->isListening()) {
        // The holding socket has to go first, or listen() would find the port in use.
        releasePort();
        if (!server->listen(QHostAddress::LocalHost, port_)) {
          throw std::runtime_error("stand-in: cannot listen again on its port");
        }
      }
    }
  }

 protected:
  // Returning true tells Qt that the request is taken care of, even if the answer comes later or
  // not at all. The responder is made here and handed on, so handle() decides when to use it.
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    AccountServiceStandIn::Request recorded;
    recorded.front = index_;
    recorded.verb = verbOf(request.method());
    const QUrl url = request.url();
    recorded.path = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) recorded.path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    recorded.body = request.body();
    recorded.headers = request.headers();
    // A kept-alive connection brings several requests on one socket, which is listed once.
    if (!sockets_.contains(socket)) sockets_.append(socket);
    owner_.handle(index_, std::move(recorded), socket, makeResponder(request, socket));
    return true;
  }

  // Has nothing to do, because handleRequest accepts every request.
  void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

 private:
  static QByteArray verbOf(QHttpServerRequest::Method method) {
    switch (method) {
      case QHttpServerRequest::Method::Get:
        return "GET";
      case QHttpServerRequest::Method::Put:
        return "PUT";
      case QHttpServerRequest::Method::Delete:
        return "DELETE";
      case QHttpServerRequest::Method::Post:
        return "POST";
      case QHttpServerRequest::Method::Head:
        return "HEAD";
      case QHttpServerRequest::Method::Options:
        return "OPTIONS";
      case QHttpServerRequest::Method::Patch:
        return "PATCH";
      case QHttpServerRequest::Method::Connect:
        return "CONNECT";
      case QHttpServerRequest::Method::Trace:
        return "TRACE";
      default:
        return "UNKNOWN";
    }
  }

  // While refusing, the port stays bound (not listening, so connections are
  // still refused): otherwise any program running in parallel that listens
  // on port 0 may be given it, and this front could not listen there again.
  // No SO_REUSEADDR, so no other socket can share the port meanwhile.
  void holdPort() {
    if (held_ >= 0) return;
    held_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (held_ >= 0 && ::bind(held_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(held_);  // still in use by closing connections: nothing to hold
      held_ = -1;
    }
  }
  void releasePort() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
  }

  AccountServiceStandIn& owner_;
  // Descriptor of the socket that keeps the port reserved while refusing; -1 when there is none.
  int held_ = -1;
  QList<QPointer<QTcpSocket>> sockets_;
  int index_;
  quint16 port_ = 0;
};

// The first matching header wins. An empty result may also mean a header sent with no value;
// hasHeader tells the two apart.
QByteArray AccountServiceStandIn::Request::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return QByteArray();
}

bool AccountServiceStandIn::Request::hasHeader(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

AccountServiceStandIn::AccountServiceStandIn(int fronts, QObject* parent)
    : QObject(parent), tls_(test::TestTlsIdentity::generate()) {
  addDeviceRoutes(router_, store_);
  addAccountRoutes(router_, store_);
  addSignInRoutes(router_, store_);
  addServerRoutes(router_, store_);
  for (int i = 0; i < fronts; ++i) fronts_.push_back(std::make_unique<StandInFront>(*this, i, tls_));
}

// Defined here because destroying the unique_ptrs needs the full StandInFront class, which the
// header only declares.
AccountServiceStandIn::~AccountServiceStandIn() = default;

// A front index out of range throws std::out_of_range from at(), as in the setters below.
quint16 AccountServiceStandIn::port(int front) const { return fronts_.at(front)->port(); }

QString AccountServiceStandIn::baseUrl(int front) const {
  return QStringLiteral("https://127.0.0.1:") + QString::number(port(front));
}

void AccountServiceStandIn::setBehaviour(int front, Behaviour behaviour) {
  StandInFront& f = *fronts_.at(front);
  f.behaviour = behaviour;
  // Any behaviour other than Refuse opens the port again if it was closed.
  f.setListening(behaviour != Behaviour::Refuse);
}

void AccountServiceStandIn::setDelay(int front, std::chrono::milliseconds delay) { fronts_.at(front)->delay = delay; }

// A second call for the same verb and path replaces the first reply.
void AccountServiceStandIn::setReply(const QByteArray& verb, const QString& path, Reply reply) {
  replies_[{verb, path}] = std::move(reply);
}

// The needed parts are copied out before the request is moved into the list. The behaviour is read
// before the signal goes out, so a slot that changes it picks the branch for later requests, not
// for this one.
void AccountServiceStandIn::handle(int front, Request request, QTcpSocket* socket, QHttpServerResponder&& responder) {
  const Behaviour behaviour = fronts_.at(front)->behaviour;
  const QByteArray verb = request.verb;
  // For "/a%20b?x=1" this gives "/a%20b", and the next line gets "x=1".
  const QString encodedPath = request.path.section(QLatin1Char('?'), 0, 0);
  const QUrlQuery query(request.path.section(QLatin1Char('?'), 1));
  const QByteArray body = request.body;
  requests_.push_back(std::move(request));
  emit requestReceived();

  switch (behaviour) {
    case Behaviour::Stall:
      return;  // the connection stays open and silent until the stand-in goes away
    case Behaviour::Close:
      socket->disconnectFromHost();
      return;
    case Behaviour::Garbage:
      socket->write("SPDY/9 nonsense\r\n\r\n");
      // Closes only after the bytes written above have gone out, unlike abort(), which drops them.
      socket->disconnectFromHost();
      return;
    case Behaviour::CutShort:
      // The headers promise more body than ever comes.
      socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n"
          "{\"active\":true,\"text\":\"cut");
      socket->flush();
      socket->disconnectFromHost();
      return;
    case Behaviour::Reset: {
      // A zero linger time makes the close send RST instead of FIN.
      const ::linger hard{1, 0};
      ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      // The option must be set before this call, since the descriptor is no longer valid
      // afterwards.
      socket->abort();
      return;
    }
    case Behaviour::Serve:
    case Behaviour::Refuse:
      break;
  }

  Reply reply;
  // Canned replies are matched on the decoded path, "/a b" for "/a%20b", while the router receives
  // the encoded one.
  auto canned = replies_.find({verb, QUrl::fromPercentEncoding(encodedPath.toUtf8())});
  if (canned != replies_.end()) {
    reply = canned->second;
  } else if (auto routed = router_.dispatch(verb, encodedPath, query, body)) {
    reply = *routed;
  } else {
    reply = Reply::detail(404, QStringLiteral("Not Found"));
  }
  // Holds its own copy of the reply, because a delayed answer is sent after this method has
  // returned.
  auto send = [this, reply](QHttpServerResponder& r) {
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    // A reply without a body, such as a 204, goes out with no content type.
    if (reply.body.isEmpty()) {
      r.write(status);
    } else {
      r.write(reply.body, reply.contentType.constData(), status);
    }
    ++answersSent_;
  };
  const std::chrono::milliseconds delay = fronts_.at(front)->delay;
  if (delay.count() <= 0) {
    send(responder);
    return;
  }
  // The responder can only be moved, so it is put on the heap to stay alive until the timer fires.
  auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
  QPointer<QTcpSocket> guard(socket);
  // With this object as context, the timer does nothing once the service is destroyed. If the
  // client has hung up in the meantime, no answer is sent and answersSent_ does not grow.
  QTimer::singleShot(delay, this, [held, guard, send]() mutable {
    if (guard && guard->state() == QAbstractSocket::ConnectedState) send(*held);
  });
}

}  // namespace ql::fake
