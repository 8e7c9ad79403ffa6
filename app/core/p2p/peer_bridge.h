#pragma once

// HTTP over a peer link, in tunnel frames (type byte, request id, payload;
// the types of the relay tunnel).
//
// `PeerBridgeClient` listens on 127.0.0.1 at a port the system picks; every
// request made there travels to the peer over this side's own channel, and
// the peer's answer frames become the local response. `PeerBridgeResponder`
// sits on the channel the peer made and serves the peer's requests on this
// slot's own file server, in process, as the relay agent does.
//
// Bodies travel in pieces of at most 64 KiB. A body is read only while the
// link has room (its queue under WebRtcPeerLink::kRoomMark): a file larger
// than the link's queue crosses a slow channel instead of overflowing it.

#include "app/core/http/http_connection.h"
#include "app/core/p2p/webrtc_peer_link.h"
#include "app/core/relay/tunnel_exchange.h"
#include "app/core/state/lifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ql {

// The text of a request that cannot reach the peer.
inline constexpr const char* kPeerChannelClosed = "канал до соседа закрыт";
inline constexpr int kBridgePiece = 65536;

// Cuts a body chunk into the pieces one frame carries.
std::vector<QByteArray> bridgePieces(const QByteArray& chunk);

class PeerBridgeClient : public QObject {
  Q_OBJECT
 public:
  explicit PeerBridgeClient(std::shared_ptr<WebRtcPeerLink> link, QObject* parent = nullptr);
  ~PeerBridgeClient() override;

  // Binds the endpoint (once) and returns baseUrl; throws when no port can
  // be bound.
  QString start();
  // "http://127.0.0.1:<port>/" while bound, else empty.
  QString baseUrl() const;
  // Fails every pending request, closes the endpoint and its connections.
  QCoro::Task<void> stop();

  int pendingRequests() const { return static_cast<int>(pending_.size()); }

 private:
  struct Pending;
  QCoro::Task<void> onRequest(HttpExchange& ex);
  void onFrame(const QByteArray& message);
  void failAll();

  std::shared_ptr<WebRtcPeerLink> link_;
  std::unique_ptr<QTcpServer> server_;
  std::vector<QPointer<HttpConnection>> connections_;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
  bool linkEnded_ = false;
  Lifetime life_;
};

class PeerBridgeResponder {
 public:
  PeerBridgeResponder(std::shared_ptr<WebRtcPeerLink> link, HttpHandler server);
  ~PeerBridgeResponder();

  void start();
  // Aborts the requests still being served.
  QCoro::Task<void> stop();

  int inFlight() const { return static_cast<int>(inFlight_.size()); }

 private:
  class Link;
  void onFrame(const QByteArray& message);
  void startExchange(std::uint32_t id, QByteArrayView payload);
  QCoro::Task<void> serve(std::shared_ptr<TunnelExchange> exchange);
  void abortAll();

  std::shared_ptr<WebRtcPeerLink> link_;
  HttpHandler server_;
  std::shared_ptr<Link> tunnel_;
  std::map<std::uint32_t, std::shared_ptr<TunnelExchange>> inFlight_;
  bool started_ = false;
  Lifetime life_;
};

}  // namespace ql
