// The listener that serves its connections on the HTTP I/O threads: where the
// handlers run, how connections are spread, and cutting them all.

#include "app/core/http/http_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace ql {
namespace {

// The threads handlers ran on, written from the I/O threads.
struct SeenThreads {
  std::mutex mutex;  // guards threads
  std::set<QThread*> threads;

  void add(QThread* t) {
    std::lock_guard lock(mutex);
    threads.insert(t);
  }
  std::set<QThread*> get() {
    std::lock_guard lock(mutex);
    return threads;
  }
};

// Runs the event loop until `done` holds or 10 seconds pass.
template <class F>
bool spin(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QByteArray get(quint16 port) {
  QTcpSocket client;
  client.connectToHost("127.0.0.1", port);
  QByteArray got;
  QEventLoop loop;
  QObject::connect(&client, &QTcpSocket::connected, &loop,
                   [&] { client.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"); });
  QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] { got += client.readAll(); });
  QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return got + client.readAll();
}

// Each connection's handler runs on an I/O thread, never on the thread of
// the listener, and connections go round the threads allowed in turn.
TEST(HttpListener, ServesEachConnectionOnTheNextIoThread) {
  for (const int cap : {1, 3}) {
    auto seen = std::make_shared<SeenThreads>();
    HttpListener::Options options;
    options.threads = cap;
    HttpListener listener(
        [seen](HttpExchange& ex) -> QCoro::Task<void> {
          seen->add(QThread::currentThread());
          HttpResponseHead head;
          head.contentLength = 5;
          co_await ex.sendHead(std::move(head));
          co_await ex.sendBody("hello");
        },
        options);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 2 * cap; ++i) {
      const QByteArray answer = get(listener.serverPort());
      EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
      EXPECT_TRUE(answer.endsWith("\r\n\r\nhello")) << answer.toStdString();
    }
    const std::set<QThread*> threads = seen->get();
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(cap)) << "cap " << cap;
    EXPECT_EQ(threads.count(QThread::currentThread()), 0u) << "cap " << cap;
    EXPECT_TRUE(spin([&] { return listener.openConnections() == 0; })) << "cap " << cap;
  }
}

// Cutting them all ends every connection on its own thread, and each one
// leaves the count once it is deleted there; so does the listener's end.
TEST(HttpListener, AbortAllCutsEveryConnection) {
  for (const bool byDestruction : {false, true}) {
    HttpListener::Options options;
    options.threads = 2;
    auto listener = std::make_unique<HttpListener>(
        [](HttpExchange& ex) -> QCoro::Task<void> { co_await ex.sendHead(HttpResponseHead{}); }, options);
    ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost("127.0.0.1", listener->serverPort());
    }
    // Idle connections: none has sent a request.
    ASSERT_TRUE(spin([&] { return listener->openConnections() == 4; })) << listener->openConnections();
    if (byDestruction) {
      listener.reset();
    } else {
      listener->abortAll();
    }
    EXPECT_TRUE(spin([&] {
      for (const auto& c : clients) {
        if (c->state() == QAbstractSocket::ConnectedState) return false;
      }
      return true;
    }));
    if (listener) {
      EXPECT_TRUE(spin([&] { return listener->openConnections() == 0; })) << listener->openConnections();
      // The listener still accepts; a connection after the cut is cut too.
      QTcpSocket late;
      late.connectToHost("127.0.0.1", listener->serverPort());
      EXPECT_TRUE(spin([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
      EXPECT_TRUE(spin([&] { return listener->openConnections() == 0; }));
    }
  }
}

}  // namespace
}  // namespace ql
