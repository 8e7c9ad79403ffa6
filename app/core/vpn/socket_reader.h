#pragma once

// Request-and-answer exchanges over one connected TCP socket, for the probes
// that talk SOCKS5 and HTTP through the engine's local inbounds.
//
// Everything the socket receives is kept in arrival order until a read takes
// it. A read asks for exactly n bytes and completes once that many are there;
// it fails when the peer closes the stream ("socket closed"), on a socket
// error, or when its time limit passes ("timed out"). Every read carries a
// limit, so a silent peer can never hold a probe.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace ql {

// The one failure of a read; what() is "socket closed", "timed out" or the
// socket's own error text.
class SocketReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens a TCP connection to (host, port) within `limit`, never through a
// configured proxy. False on refusal, lookup failure or the limit; the socket
// is left unconnected then.
QCoro::Task<bool> tcpConnectWithin(QTcpSocket& socket, std::string host, std::uint16_t port,
                                   std::chrono::milliseconds limit);

class SocketReader {
 public:
  // Starts collecting the socket's data at once. The socket must outlive the
  // reader.
  explicit SocketReader(QTcpSocket& socket);
  ~SocketReader();
  SocketReader(const SocketReader&) = delete;
  SocketReader& operator=(const SocketReader&) = delete;

  // The next n bytes, waiting at most `limit` for them. A new read replaces a
  // pending one, which then fails.
  QCoro::Task<QByteArray> read(std::int64_t n, std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
  QMetaObject::Connection dataConnection_;
  QMetaObject::Connection closedConnection_;
  QMetaObject::Connection errorConnection_;
};

}  // namespace ql
