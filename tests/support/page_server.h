#pragma once

// A loopback HTTP/1.1 server for downloads (a page's pictures, a link's
// title): each path answers as its route says, at the pace it says (a late
// head, a body in slow pieces, a chunked body that never ends, a head that
// announces more than it sends).
// Every request is logged with its headers and arrival time; each answer
// closes its connection. Unknown paths answer 404. Given a TLS
// configuration, it speaks HTTPS.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace ql::test {

struct Route {
  int status = 200;
  QByteArray type = "image/png";    // empty: no Content-Type header
  QByteArray body;                  // sent after the head
  std::optional<qint64> announced;  // Content-Length; the body's size unless set
  QByteArray extraHeaders;          // whole lines, each ending with CR LF
  int headDelayMs = 0;              // before the head goes out
  bool chunked = false;             // chunked, `chunkedBytes` of filler in 64 KiB pieces
  int pieceDelayMs = 0;             // with chunked: one 1 KiB piece at a time, this far apart
  qint64 chunkedBytes = 0;          // 0 with chunked: without end
  bool holdAfterHead = false;       // sends the head and then nothing
  bool closeAfterBody = true;       // false: the connection stays open after the body
};

struct LoggedRequest {
  QByteArray path;
  QMap<QByteArray, QByteArray> headers;  // names lower-cased
  qint64 atMs = 0;                       // since the server started
};

class PageServer : public QObject {
 public:
  explicit PageServer(std::optional<QSslConfiguration> tls = std::nullopt) {
    clock_.start();
    if (tls) {
      auto* secure = new QSslServer(this);
      secure->setSslConfiguration(*tls);
      server_ = secure;
    } else {
      server_ = new QTcpServer(this);
    }
    server_->listen(QHostAddress::LocalHost, 0);
    // Announced once a connection is ready to use (after the handshake).
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          ++closed_;
          socket->deleteLater();
        });
      }
    });
  }

  quint16 port() const { return server_->serverPort(); }
  void route(const QByteArray& path, Route r) { routes_[path] = std::move(r); }
  const QList<LoggedRequest>& requests() const { return requests_; }
  QList<QByteArray> paths() const {
    QList<QByteArray> out;
    for (const auto& r : requests_) out << r.path;
    return out;
  }
  // Body bytes handed to the socket for `path`, over all its requests.
  qint64 bodyBytesSent(const QByteArray& path) const { return sent_.value(path); }
  int connectionsClosed() const { return closed_; }

 private:
  void onData(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    LoggedRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    request.path = lines.value(0).trimmed().split(' ').value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    request.atMs = clock_.elapsed();
    buffers_.remove(socket);
    requests_.append(request);
    Route missing;
    missing.status = 404;
    missing.type = "text/plain";
    missing.body = "not here";
    const Route r = routes_.value(request.path, missing);
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(r.headDelayMs, this, [this, guard, r, path = request.path] {
      if (guard) answer(guard, r, path);
    });
  }

  void answer(QTcpSocket* socket, const Route& r, const QByteArray& path) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n";
    if (!r.type.isEmpty()) head += "Content-Type: " + r.type + "\r\n";
    if (r.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      head += "Content-Length: " + QByteArray::number(r.announced.value_or(r.body.size())) + "\r\n";
    }
    socket->write(head + r.extraHeaders + "\r\n");
    if (r.holdAfterHead) return;
    if (!r.chunked) {
      socket->write(r.body);
      sent_[path] += r.body.size();
      if (r.closeAfterBody) socket->disconnectFromHost();
      return;
    }
    auto left = std::make_shared<qint64>(r.chunkedBytes > 0 ? r.chunkedBytes : -1);
    const auto piece = [this, socket, left, path](qint64 size) {
      if (*left == 0) {
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return false;
      }
      const qint64 n = *left < 0 ? size : std::min<qint64>(*left, size);
      socket->write(QByteArray::number(n, 16) + "\r\n" + QByteArray(n, 'x') + "\r\n");
      sent_[path] += n;
      if (*left > 0) *left -= n;
      return true;
    };
    if (r.pieceDelayMs > 0) {
      auto* timer = new QTimer(socket);
      connect(timer, &QTimer::timeout, socket, [timer, socket, piece] {
        if (socket->state() != QAbstractSocket::ConnectedState || !piece(1024)) timer->stop();
      });
      timer->start(r.pieceDelayMs);
      return;
    }
    // Filler with back-pressure: the next piece only once the socket has
    // sent most of what it holds.
    const auto pump = [socket, piece] {
      while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
        if (!piece(65536)) return;
      }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
  }

  QTcpServer* server_ = nullptr;
  QElapsedTimer clock_;
  QMap<QByteArray, Route> routes_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QList<LoggedRequest> requests_;
  QMap<QByteArray, qint64> sent_;
  int closed_ = 0;
};

}  // namespace ql::test
