/*
 * Wraps Qt's signal-driven TCP socket so that coroutines can await a connection or an exact number
 * of bytes. In both cases signal handlers and a timer compete to finish one promise, and a done
 * flag lets the first of them win. The reader's signals feed a shared buffer, from which a read is
 * served at once or as soon as enough bytes are there. One read can wait at a time.
 */
#include "app/core/vpn/socket_reader.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QNetworkProxy>
#include <QPromise>
#include <QTimer>

#include <optional>

namespace ql {

namespace {

// Result of one connection attempt, held through a shared pointer by the coroutine and by its
// signal handlers.
struct ConnectOutcome {
  bool done = false;
  bool connected = false;
  QPromise<void> finished;
};

}  // namespace

QCoro::Task<bool> tcpConnectWithin(QTcpSocket& socket, std::string host, std::uint16_t port,
                                   std::chrono::milliseconds limit) {
  socket.setProxy(QNetworkProxy::NoProxy);
  auto outcome = std::make_shared<ConnectOutcome>();
  outcome->finished.start();
  // The connected signal, an error and the timer may all call this. The done flag keeps the first
  // answer and makes sure the promise is finished once.
  auto finish = [outcome](bool connected) {
    if (outcome->done) return;
    outcome->done = true;
    outcome->connected = connected;
    outcome->finished.finish();
  };
  QTimer timer;
  timer.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the limit is a promise.
  timer.setTimerType(Qt::PreciseTimer);
  // The handlers are connected before connectToHost, so an early signal is not lost. If the
  // outcome is already known when the await is reached, the finished future lets it continue.
  const auto onConnected = QObject::connect(&socket, &QAbstractSocket::connected, &timer, [finish] { finish(true); });
  const auto onError = QObject::connect(&socket, &QAbstractSocket::errorOccurred, &timer, [finish] { finish(false); });
  QObject::connect(&timer, &QTimer::timeout, &timer, [finish] { finish(false); });
  timer.start(limit);
  socket.connectToHost(QString::fromStdString(host), port);
  co_await outcome->finished.future();
  timer.stop();
  QObject::disconnect(onConnected);
  QObject::disconnect(onError);
  if (!outcome->connected) {
    // On a timeout the attempt may still be running; abort ends it and drops whatever the socket
    // holds.
    socket.abort();
    co_return false;
  }
  co_return true;
}

// Shared with the socket's signal handlers, which may outlive a read.
struct SocketReader::State {
  QTcpSocket* socket = nullptr;
  QByteArray buffer;
  // Set once the stream ended or failed; later reads that the buffer cannot
  // satisfy fail with it at once.
  std::optional<std::string> ended;

  // One waiting read. The reading coroutine holds its own reference, so the result stays available
  // after the state has let go of it.
  struct Pending {
    std::int64_t want = 0;
    bool done = false;
    QByteArray data;
    std::optional<std::string> error;
    QPromise<void> finished;
  };
  std::shared_ptr<Pending> pending;

  // Ends a read with data or an error; later calls for the same read do nothing. The pointer is
  // taken by value because callers pass the member that is reset here. The slot is cleared before
  // the promise finishes, so the next read finds it free.
  void complete(std::shared_ptr<Pending> p, QByteArray data, std::optional<std::string> error) {
    if (!p || p->done) return;
    p->done = true;
    p->data = std::move(data);
    p->error = std::move(error);
    if (pending == p) pending.reset();
    p->finished.finish();
  }

  // Takes exactly the wanted bytes and leaves the rest: with 5 buffered and 2 wanted, 3 stay for
  // the next read.
  void tryPending() {
    if (!pending || buffer.size() < pending->want) return;
    QByteArray taken = buffer.left(pending->want);
    buffer.remove(0, pending->want);
    complete(pending, std::move(taken), std::nullopt);
  }

  void take() {
    buffer.append(socket->readAll());
    tryPending();
  }

  void fail(const std::string& why) {
    // Bytes that arrived with the close still count.
    if (socket->bytesAvailable() > 0) buffer.append(socket->readAll());
    // The first reason is kept, as an error and a disconnect may both report the same end. The
    // waiting read is then tried against the buffer and fails only if it is still short.
    if (!ended) ended = why;
    tryPending();
    if (pending) complete(pending, {}, why);
  }
};

SocketReader::SocketReader(QTcpSocket& socket) : state_(std::make_shared<State>()) {
  state_->socket = &socket;
  auto state = state_;
  dataConnection_ = QObject::connect(&socket, &QIODevice::readyRead, &socket, [state] { state->take(); });
  closedConnection_ =
      QObject::connect(&socket, &QAbstractSocket::disconnected, &socket, [state] { state->fail("socket closed"); });
  errorConnection_ =
      QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [state](QAbstractSocket::SocketError e) {
        state->fail(e == QAbstractSocket::RemoteHostClosedError ? std::string("socket closed")
                                                                : state->socket->errorString().toStdString());
      });
  // Data that arrived before the handlers were connected may bring no further readyRead, so it is
  // collected here. On a socket that is already closed, these bytes can still be read.
  if (socket.bytesAvailable() > 0) state_->buffer.append(socket.readAll());
  if (socket.state() != QAbstractSocket::ConnectedState) state_->ended = "socket closed";
}

// Handlers go first so that none touches the state afterwards. A waiting read is then failed,
// since otherwise its coroutine would stay suspended until its timer fires.
SocketReader::~SocketReader() {
  QObject::disconnect(dataConnection_);
  QObject::disconnect(closedConnection_);
  QObject::disconnect(errorConnection_);
  if (state_->pending) state_->complete(state_->pending, {}, std::string("socket closed"));
}

// The buffer is checked before the ended reason, so data received before a close is still
// delivered. After a timeout, bytes that came in part stay buffered for the next read. The local
// copy of the state keeps it alive if the reader is destroyed during the wait.
QCoro::Task<QByteArray> SocketReader::read(std::int64_t n, std::chrono::milliseconds limit) {
  auto state = state_;
  if (state->pending) state->complete(state->pending, {}, std::string("replaced by a newer read"));
  if (n <= 0) co_return QByteArray();
  if (state->buffer.size() >= n) {
    QByteArray taken = state->buffer.left(n);
    state->buffer.remove(0, n);
    co_return taken;
  }
  if (state->ended) throw SocketReadError(*state->ended);

  auto pending = std::make_shared<State::Pending>();
  pending->want = n;
  pending->finished.start();
  state->pending = pending;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &timer,
                   [state, pending] { state->complete(pending, {}, std::string("timed out")); });
  timer.start(limit.count() > 0 ? limit : std::chrono::milliseconds(0));
  co_await pending->finished.future();
  timer.stop();
  if (pending->error) throw SocketReadError(*pending->error);
  co_return pending->data;
}

}  // namespace ql
