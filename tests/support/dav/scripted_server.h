#pragma once

// A loopback HTTP/1.1 server whose answers a test scripts, for the answers
// real WebDAV servers do not give on demand (sync endpoints, refusals, bodies
// that stall or lie about their length). Each request is read whole; the
// handler returns the raw answer bytes, or nothing to leave the request
// unanswered. Connections close after each answer.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace ql::test {

struct ScriptedRequest {
  QByteArray method;
  QByteArray target;                     // path and query as sent
  QMap<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;
};

class ScriptedServer : public QObject {
 public:
  using Handler = std::function<std::optional<QByteArray>(const ScriptedRequest&)>;

  explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
      }
    });
  }

  QString url(const QString& path = QStringLiteral("/")) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path;
  }
  const QList<ScriptedRequest>& requests() const { return requests_; }

  static QByteArray answer(int status, const QByteArray& body = {}, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
  }
  // A file server's check before authentication: a request naming another
  // slot in X-QuilVPN-Slot-Addr gets 404 with the server's own identity
  // (what the sync asks before it sends credentials); nullopt otherwise.
  static std::optional<QByteArray> otherSlotAnswer(const ScriptedRequest& r, const QByteArray& identity) {
    const QByteArray addr = r.headers.value("x-quilvpn-slot-addr").trimmed();
    if (addr.isEmpty() || addr == identity) return std::nullopt;
    return answer(404, {}, "X-QuilVPN-Slot: " + identity + "\r\n");
  }

 private:
  void onData(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    ScriptedRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - end - 4 < length) return;
    request.body = buffer.mid(end + 4, length);
    buffers_.remove(socket);
    requests_.append(request);
    if (auto reply = handler_(request)) {
      socket->write(*reply);
      socket->disconnectFromHost();
    }
  }

  Handler handler_;
  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QList<ScriptedRequest> requests_;
};

}  // namespace ql::test
