#pragma once

// The sending side of one relay WebSocket, shared by the exchanges that answer
// over it. Frames of several exchanges interleave on the socket; an exchange
// that finds more than `kHighWater` bytes queued waits until the socket has
// written them, so a download never piles up in memory faster than the relay
// takes it.
//
// Over TLS the socket's own `bytesToWrite` counts only the bytes not yet
// encrypted: encrypted bytes wait in the TLS socket below it. Both are counted.
//
// Other carriers of the same frames (a peer data channel) derive from it and
// replace `open`, `send` and `pending`.

#include <QByteArray>
#include <QPointer>
#include <QSslSocket>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace ql {

class TunnelExchange;

class TunnelLink {
 public:
  static constexpr qint64 kHighWater = 2 * 1024 * 1024;

  explicit TunnelLink(QWebSocket* socket);
  virtual ~TunnelLink() = default;

  virtual bool open() const { return open_ && socket_; }
  // Queues one frame as one binary message; dropped when the link is closed.
  virtual void send(const QByteArray& frame);
  // Bytes queued on the socket and not yet handed to the kernel.
  virtual qint64 pending() const;
  bool hasRoom() const { return pending() <= kHighWater; }

  // An exchange waiting for room; woken (later, from the event loop) once
  // the queue is below the high-water mark or the link closes.
  void waitForRoom(const std::shared_ptr<TunnelExchange>& exchange);
  // The socket wrote some bytes: wake the waiters when there is room.
  void onWritten();
  // No more frames go out; every waiter is woken to find the link closed.
  void close();

 protected:
  TunnelLink() = default;
  bool closedByOwner() const { return !open_; }

 private:
  void wakeAll();

  QPointer<QWebSocket> socket_;
  QPointer<QSslSocket> tls_;
  bool open_ = true;
  std::vector<std::weak_ptr<TunnelExchange>> waiters_;
};

}  // namespace ql
