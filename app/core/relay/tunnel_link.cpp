#include "app/core/relay/tunnel_link.h"

#include "app/core/relay/tunnel_exchange.h"

#include <utility>

namespace ql {

TunnelLink::TunnelLink(QWebSocket* socket) : socket_(socket) {
  // The TLS socket a client QWebSocket opens for "wss" is its child.
  if (socket) tls_ = socket->findChild<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly);
}

void TunnelLink::send(const QByteArray& frame) {
  if (!open()) return;
  socket_->sendBinaryMessage(frame);
}

qint64 TunnelLink::pending() const {
  if (!socket_) return 0;
  return socket_->bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0);
}

void TunnelLink::waitForRoom(const std::shared_ptr<TunnelExchange>& exchange) {
  waiters_.push_back(exchange);
  // The socket may have drained between the check and this call.
  if (!open() || hasRoom()) wakeAll();
}

void TunnelLink::onWritten() {
  if (!waiters_.empty() && hasRoom()) wakeAll();
}

void TunnelLink::close() {
  open_ = false;
  wakeAll();
}

void TunnelLink::wakeAll() {
  auto waiters = std::exchange(waiters_, {});
  for (const auto& weak : waiters) {
    if (auto exchange = weak.lock()) exchange->wakeLater();
  }
}

}  // namespace ql
