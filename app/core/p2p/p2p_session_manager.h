#pragma once

// Sets up the peer-to-peer bridges of one slot: one WebRTC session per peer
// device, signalled through the slot's relay agent (tunnel frames of type
// 10), a local bridge endpoint over the channel this side made and a
// responder on the channel the peer made.
//
// Of every pair of devices the one with the smaller key (plain text order)
// offers; the larger only invites, so both agree without negotiating.
//
// The ICE server list comes from the relay ("turn"); it may carry TURN
// credentials, so it lives in memory only and is never logged. When the
// relay leaves a request unanswered for 4 s, peer-to-peer is off for 30 min;
// a list is reused for 6 h.
//
// A session that closes (the peer went away, ICE failed) drops its peer at
// once: its bridge address is forgotten in the candidate store instead of
// staying behind as a dead route.

#include "app/core/http/http_connection.h"
#include "app/core/p2p/gst_webrtc.h"
#include "app/core/relay/wakeup.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/state/timer_source.h"
#include "app/core/util/json.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class PeerBridgeClient;
class PeerBridgeResponder;
class WebRtcPeerLink;
class WebRtcSession;

inline constexpr qint64 P2pChannelWaitMs = 10'000;

struct P2pSessionManagerParams {
  // Hands one signal to the slot's relay agent of the moment; true when an
  // open relay connection took it.
  std::function<bool(const OrderedJson& signal)> sendSignal;
  // The peer's bridge address ("127.0.0.1:<port>"), or empty when it is
  // gone (the slot's PeerCandidateStore::noteBridgeEndpoint).
  std::function<void(const std::string& peer, const std::string& address)> noteBridge;
  // Serves the peer's requests (the slot's server, in process).
  HttpHandler server;
  // Where ICE gathers; tests keep it on 127.0.0.1.
  WebRtcNetwork network;
  TimerSource* timers = &QtTimerSource::instance();
  const MonotonicClock* clock = &SteadyClock::instance();
  // How long a session's data channels may take to open.
  qint64 channelWaitMs = P2pChannelWaitMs;
};

class P2pSessionManager {
 public:
  static constexpr qint64 kIceFreshMs = 21'600'000;  // 6 h
  static constexpr qint64 kIceAnswerMs = 4'000;
  static constexpr qint64 kIceOffMs = 1'800'000;  // 30 min
  static constexpr qint64 kChannelWaitMs = P2pChannelWaitMs;
  static constexpr qint64 kCooldownMs = 900'000;  // 15 min

  explicit P2pSessionManager(P2pSessionManagerParams params);
  ~P2pSessionManager();
  P2pSessionManager(const P2pSessionManager&) = delete;
  P2pSessionManager& operator=(const P2pSessionManager&) = delete;

  // This device's key within the account; set by the owner before use.
  void setSelfKey(std::string key) { selfKey_ = std::move(key); }
  const std::string& selfKey() const { return selfKey_; }

  // False for 30 min after the relay left an ICE request unanswered.
  bool available() const;
  // The bridge address to `peer` when there is one or this call makes one;
  // none otherwise (the larger key only invites: its bridge comes with the
  // peer's offer, for a later call to find).
  QCoro::Task<std::optional<std::string>> ensureBridge(std::string peer);
  // One signal from the relay; completes when it was handled.
  QCoro::Task<void> onSignal(OrderedJson signal);
  // Drops every peer without cool-down, one after the other, and forgets
  // them.
  QCoro::Task<void> stopAll();

  // What tests look at.
  struct PeerView {
    bool session = false;
    bool responder = false;
    std::optional<std::string> bridgeAddress;
    std::optional<qint64> cooldownUntilMs;
    bool busy = false;
  };
  std::optional<PeerView> peer(const std::string& key) const;
  int peerCount() const { return static_cast<int>(peers_.size()); }
  bool hasIceServers() const { return iceServers_.has_value(); }
  // Dropped peers whose bridge, responder or session are still stopping.
  int stopping() const { return *stopping_; }

 private:
  struct Peer {
    std::shared_ptr<WebRtcSession> session;
    std::shared_ptr<PeerBridgeClient> client;
    std::shared_ptr<PeerBridgeResponder> responder;
    std::optional<std::string> bridgeAddress;
    std::optional<qint64> cooldownUntil;
    bool busy = false;
  };
  struct PendingIce;

  qint64 now() const { return params_.clock->elapsedMs(); }
  QCoro::Task<std::optional<std::vector<OrderedJson>>> ensureIceServers();
  void onIceTimeout(const std::shared_ptr<PendingIce>& request);
  std::shared_ptr<WebRtcSession> newSession(const std::string& peer, std::vector<OrderedJson> iceServers);
  std::string openBridge(const std::string& peer, std::shared_ptr<WebRtcPeerLink> link);
  void serve(const std::string& peer, const std::shared_ptr<WebRtcSession>& session,
             std::shared_ptr<WebRtcPeerLink> link);
  // Waits for the session's channels in the background and puts the bridge
  // (own channel) and the responder (remote channel) on them.
  void watchChannels(const std::string& peer, std::shared_ptr<WebRtcSession> session, bool openOwn);
  QCoro::Task<void> acceptOffer(std::string peer, OrderedJson signal);
  // The entry keeps its place (and its cool-down); what it held is taken
  // away at once and stopped in order: client, responder, session.
  QCoro::Task<void> dropPeer(std::string peer, bool cooldown = false);

  P2pSessionManagerParams params_;
  std::string selfKey_;
  std::map<std::string, Peer> peers_;
  std::optional<std::vector<OrderedJson>> iceServers_;
  std::optional<qint64> iceFetchedAt_;
  std::optional<qint64> iceOffSince_;
  std::shared_ptr<PendingIce> pendingIce_;
  WakeupSet waits_;
  // How many `stopAll`s are under way: a count shared with them, not a
  // liveness check.
  std::shared_ptr<int> stopping_ = std::make_shared<int>(0);
  Lifetime life_;
};

}  // namespace ql
