#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that downloads:
// GET answers from a table of paths; unknown paths get 404. Header-only so
// that only the tests that use it link Qt Network.
//   TinyHttpServer http;
//   http.set("/m.json", {200, R"({"versionName":"2.0"})"});
//   http.set("/old", {302, "", {{"Location", http.url("/m.json")}}});
//   fetch(http.url("/m.json"));

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <utility>
#include <vector>

namespace ql::test {

class TinyHttpServer {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    // Further header lines, e.g. {"Location", url}.
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    // The request is read and never answered.
    bool stall = false;
    // No Content-Length: the body ends when the connection closes.
    bool noLength = false;
    // When set, only this many bytes of the body are sent and the
    // connection is held open (a download in the middle).
    qsizetype cutAfter = -1;
  };

  TinyHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
          pending_.erase(s);
          s->deleteLater();
        });
      }
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  void set(const QString& path, Answer a) { answers_[path] = std::move(a); }
  // Paths in the order they were asked for.
  std::vector<QString> requested;

 private:
  void onData(QTcpSocket* s) {
    QByteArray& buf = pending_[s];
    buf += s->readAll();
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buf.left(buf.indexOf("\r\n")).split(' ');
    pending_.erase(s);
    const QString path = QString::fromUtf8(line.value(1));
    requested.push_back(path);
    auto it = answers_.find(path);
    const Answer a = it == answers_.end() ? Answer{404, "not found"} : it->second;
    if (a.stall) return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
    if (!a.noLength) reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    for (const auto& [name, value] : a.headers) reply += name + ": " + value + "\r\n";
    reply += "Connection: close\r\n\r\n";
    if (a.cutAfter >= 0) {
      s->write(reply + a.body.left(a.cutAfter));
      return;
    }
    s->write(reply + a.body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QString, Answer> answers_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

}  // namespace ql::test
