// The HTTP connection with handlers of the test's own: idle limits, slow
// handlers, keep-alive and request bodies.

#include "app/core/http/http_connection.h"

#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace ql {
namespace {

using namespace std::chrono_literals;

// A listener on the loopback address that serves every connection with
// `handler` and the given idle limit.
class Listener {
 public:
  Listener(HttpHandler handler, int idleMs) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this, handler, idleMs] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        auto* conn = new HttpConnection(s, handler, &server_);
        conn->setIdleTimeout(idleMs);
        conn->start();
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
};

// Runs the event loop until the client has `bytes` containing `marker` or
// is disconnected, or 10 seconds pass. Returns everything read.
QByteArray readUntil(QTcpSocket& client, const QByteArray& marker) {
  QByteArray got;
  QEventLoop loop;
  QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
    got += client.readAll();
    if (!marker.isEmpty() && got.contains(marker)) loop.quit();
  });
  QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (client.state() == QAbstractSocket::ConnectedState) loop.exec();
  got += client.readAll();
  return got;
}

QCoro::Task<void> hello(HttpExchange& ex) {
  HttpResponseHead head;
  head.contentLength = 5;
  co_await ex.sendHead(std::move(head));
  co_await ex.sendBody("hello");
}

QCoro::Task<void> slowHello(HttpExchange& ex) {
  // Longer than the idle limit: the handler is working, not the peer idling.
  co_await QCoro::sleepFor(600ms);
  co_await hello(ex);
}

TEST(HttpConnection, ASlowHandlerIsNotCutByTheIdleLimit) {
  Listener listener(slowHello, 200);
  QTcpSocket client;
  client.connectToHost("127.0.0.1", listener.port());
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const QByteArray got = readUntil(client, "hello");
  EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\n")) << got.toStdString();
  EXPECT_TRUE(got.endsWith("\r\n\r\nhello")) << got.toStdString();
}

TEST(HttpConnection, AnIdlePeerIsCut) {
  Listener listener(hello, 200);
  QTcpSocket client;
  client.connectToHost("127.0.0.1", listener.port());
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("GET / HTTP/1.1\r\nHost: x\r\n");  // the head never ends
  readUntil(client, {});
  EXPECT_NE(client.state(), QAbstractSocket::ConnectedState);
}

// Two requests in one write, the second after a body: both answered in order
// on one connection.
QCoro::Task<void> echoLength(HttpExchange& ex) {
  qsizetype n = 0;
  while (true) {
    const QByteArray piece = co_await ex.readBody();
    if (piece.isEmpty()) break;
    n += piece.size();
  }
  const QByteArray body = QByteArray::number(n);
  HttpResponseHead head;
  head.contentLength = static_cast<std::uint64_t>(body.size());
  co_await ex.sendHead(std::move(head));
  co_await ex.sendBody(body);
}

TEST(HttpConnection, PipelinedRequestsWithBodiesAndChunks) {
  Listener listener(echoLength, 5000);
  QTcpSocket client;
  client.connectToHost("127.0.0.1", listener.port());
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write(
      "PUT /a HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\n1234567"
      "PUT /b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
      "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const QByteArray got = readUntil(client, {});
  const QList<QByteArray> answers = got.split('\n');
  EXPECT_EQ(got.count("HTTP/1.1 200 OK"), 3) << got.toStdString();
  EXPECT_TRUE(got.contains("Content-Length: 1\r\n\r\n7HTTP/1.1")) << got.toStdString();
  EXPECT_TRUE(got.contains("Content-Length: 1\r\n\r\n5HTTP/1.1")) << got.toStdString();
  EXPECT_TRUE(got.endsWith("\r\n\r\n0")) << got.toStdString();
}

TEST(HttpConnection, MalformedRequestsGetA400AndTheConnectionCloses) {
  Listener listener(hello, 5000);
  for (const QByteArray bad : {QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n"), QByteArray("GET /\r\n\r\n"),
                               QByteArray("PUT / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n")}) {
    QTcpSocket client;
    client.connectToHost("127.0.0.1", listener.port());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write(bad);
    const QByteArray got = readUntil(client, {});
    EXPECT_TRUE(got.startsWith("HTTP/1.1 400 Bad Request")) << bad.toStdString() << " -> " << got.toStdString();
    EXPECT_NE(client.state(), QAbstractSocket::ConnectedState);
  }
}

}  // namespace
}  // namespace ql
