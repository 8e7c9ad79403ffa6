// The HTTP connection with handlers of the test's own: idle limits, slow
// handlers, keep-alive and request bodies.

#include "app/core/http/http_connection.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

  // Connections still alive (each is a child of the listener until it
  // deletes itself), once the deletions already asked for have run.
  qsizetype live() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return server_.findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly).size();
  }

  // Lets the event loop run until no connection is left or 10 seconds pass.
  qsizetype liveAfterSettling() {
    QElapsedTimer t;
    t.start();
    while (live() > 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return live();
  }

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

// Answers by the path's first word (/ok 200, /auth 401, /missing 404) with
// the path as the body, and notes every request it was given. The body is
// read whole first, as an upload handler does.
struct Recorder {
  std::vector<std::string> targets;
  HttpHandler handler() {
    return [this](HttpExchange& ex) -> QCoro::Task<void> { return answer(ex, targets); };
  }
  static QCoro::Task<void> answer(HttpExchange& ex, std::vector<std::string>& targets) {
    targets.push_back(ex.request().target);
    co_await ex.drainBody();
    const std::string& target = ex.request().target;
    HttpResponseHead head;
    head.status = target.starts_with("/auth") ? 401 : target.starts_with("/missing") ? 404 : 200;
    head.contentLength = target.size();
    co_await ex.sendHead(std::move(head));
    co_await ex.sendBody(QByteArray::fromStdString(target));
  }
};

struct Exchange {
  QByteArray got;
  bool closedByServer = false;
};

// Writes `bytes` on a new connection and reads until the server closes it or
// `marker` has arrived.
Exchange exchange(quint16 port, const QByteArray& bytes, const QByteArray& marker = {}) {
  QTcpSocket client;
  client.connectToHost("127.0.0.1", port);
  EXPECT_TRUE(client.waitForConnected(5000));
  client.write(bytes);
  Exchange e;
  e.got = readUntil(client, marker);
  e.closedByServer = client.state() != QAbstractSocket::ConnectedState;
  return e;
}

// The statuses of the answers in `got`, in order.
std::vector<int> statuses(const QByteArray& got) {
  std::vector<int> out;
  for (qsizetype at = got.indexOf("HTTP/1.1 "); at >= 0; at = got.indexOf("HTTP/1.1 ", at + 1))
    out.push_back(got.mid(at + 9, 3).toInt());
  return out;
}

// A complete answer, then a head the parser refuses, on one keep-alive
// connection: the per-request state of the first must not leak into the
// second. Each gets its own answer, the connection closes or stays as HTTP
// says, and nothing of it is left behind.
TEST(HttpConnection, EveryRequestOfAKeepAliveConnectionGetsItsOwnAnswer) {
  Recorder recorder;
  Listener listener(recorder.handler(), 5000);
  const QByteArray bigHead = "GET /ok HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n";
  struct Second {
    const char* name;
    QByteArray bytes;
    int status;
    bool staysOpen;
  };
  const Second seconds[] = {
      {"bad request line", "NOT HTTP\r\n\r\n", 400, false},
      {"head over the limit", bigHead, 431, false},
      {"good request", "GET /second HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
  };
  for (const char* first : {"/ok", "/auth", "/missing"}) {
    for (const auto& second : seconds) {
      SCOPED_TRACE(std::string(first) + " then " + second.name);
      const QByteArray request = QByteArray("GET ") + first + " HTTP/1.1\r\nHost: x\r\n\r\n" + second.bytes;
      QTcpSocket client;
      client.connectToHost("127.0.0.1", listener.port());
      ASSERT_TRUE(client.waitForConnected(5000));
      client.write(request);
      QByteArray got = readUntil(client, second.staysOpen ? "/second" : "");
      const int firstStatus = std::string(first) == "/ok" ? 200 : std::string(first) == "/auth" ? 401 : 404;
      EXPECT_EQ(statuses(got), (std::vector<int>{firstStatus, second.status})) << got.left(400).toStdString();
      if (second.staysOpen) {
        // Still open: a third request on it is answered.
        client.write("GET /third HTTP/1.1\r\nHost: x\r\n\r\n");
        got = readUntil(client, "/third");
        EXPECT_EQ(statuses(got), std::vector<int>{200}) << got.toStdString();
        EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
      } else {
        EXPECT_TRUE(got.contains("Connection: close\r\n")) << got.left(400).toStdString();
        EXPECT_NE(client.state(), QAbstractSocket::ConnectedState);
      }
      client.close();
      EXPECT_EQ(listener.liveAfterSettling(), 0);
    }
  }
}

// Transfer codings that do not end in "chunked" leave the body's length
// unknown: taking the request as bodiless would run its body as the next
// request. Such a request is refused (501 for a coding we do not implement)
// and the connection closed; the smuggled request never runs.
TEST(HttpConnection, TransferCodingsThatDoNotEndInChunkedAreRefused) {
  Recorder recorder;
  Listener listener(recorder.handler(), 5000);
  const QByteArray smuggled = "DELETE /victim HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    QByteArray fields;
    int status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: identity\r\n", 400},
      {"Transfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: chunked, gzip\r\n", 400},
      {"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", 400},
      {"Transfer-Encoding: chunked, chunked\r\n", 400},
      {"Transfer-Encoding: \r\n", 400},
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"Transfer-Encoding: x-custom, chunked\r\n", 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.toStdString());
    recorder.targets.clear();
    const Exchange e = exchange(listener.port(), "POST /upload HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n" + smuggled);
    EXPECT_EQ(statuses(e.got), std::vector<int>{c.status}) << e.got.toStdString();
    EXPECT_TRUE(e.closedByServer);
    EXPECT_TRUE(recorder.targets.empty()) << recorder.targets.front();
  }
  // An HTTP/1.0 message knows no transfer codings: its framing is faulty.
  recorder.targets.clear();
  const Exchange old =
      exchange(listener.port(), "POST /upload HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled);
  EXPECT_EQ(statuses(old.got), std::vector<int>{400}) << old.got.toStdString();
  EXPECT_TRUE(recorder.targets.empty());
  // Chunked alone, in any letter case, is the one coding served.
  const Exchange chunked =
      exchange(listener.port(),
               "POST /ok HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "/ok");
  EXPECT_EQ(statuses(chunked.got), std::vector<int>{200}) << chunked.got.toStdString();
  EXPECT_FALSE(chunked.closedByServer);
  EXPECT_EQ(listener.liveAfterSettling(), 0);
}

// A chunked body the parser refuses, and a trailer section past the head's
// size limit, get an answer and a close instead of a silent drop, a 500 or
// an ever-growing buffer.
TEST(HttpConnection, BrokenChunkedBodiesAndHugeTrailersGetAnAnswerAndAClose) {
  Recorder recorder;
  Listener listener(recorder.handler(), 5000);
  const QByteArray head = "PUT /ok HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  QByteArray manyFields;
  while (manyFields.size() < 2 * 1024 * 1024)
    manyFields += "X-Trailer-" + QByteArray::number(manyFields.size()) + ": v\r\n";
  struct Case {
    const char* name;
    QByteArray body;
    int status;
  };
  const Case cases[] = {
      {"chunk size that is not hex", "zz\r\nabc\r\n0\r\n\r\n", 400},
      {"chunk longer than its size", "2\r\nabcdef\r\n0\r\n\r\n", 400},
      {"two MiB of trailer fields", "3\r\nabc\r\n0\r\n" + manyFields, 431},
      {"one trailer field over 64 KiB", "3\r\nabc\r\n0\r\nX-Big: " + QByteArray(70 * 1024, 'b') + "\r\n\r\n", 431},
      {"a chunk line over 64 KiB", "3;" + QByteArray(70 * 1024, 'e') + "\r\nabc\r\n0\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange e = exchange(listener.port(), head + c.body);
    EXPECT_EQ(statuses(e.got), std::vector<int>{c.status}) << e.got.left(300).toStdString();
    EXPECT_TRUE(e.got.contains("Connection: close\r\n")) << e.got.left(300).toStdString();
    EXPECT_TRUE(e.closedByServer);
  }
  // Trailer fields within the limit are fine, and the connection goes on.
  const Exchange ok = exchange(
      listener.port(), head + "3\r\nabc\r\n0\r\nX-Checksum: 1\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n", "/next");
  EXPECT_EQ(statuses(ok.got), (std::vector<int>{200, 200})) << ok.got.toStdString();
  EXPECT_FALSE(ok.closedByServer);
  EXPECT_EQ(listener.liveAfterSettling(), 0);
}

}  // namespace
}  // namespace ql
