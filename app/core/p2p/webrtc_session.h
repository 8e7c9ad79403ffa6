#pragma once

// One WebRTC peer connection with one peer device of the account, made of
// GStreamer's webrtcbin with data channels only. Each side creates one
// reliable, ordered channel "quildav" of its own and receives the peer's, so
// a session carries two channels; each becomes a WebRtcPeerLink once open.
// Signals (offer, answer, ICE candidates) go out through the sender the
// session was made with.
//
// webrtcbin calls back on its own threads: every callback is brought onto
// the event loop first. Taking a pipeline down can deadlock while its SCTP
// encoder still pushes, so `close` flushes it first and does the state
// change on a worker thread.

#include "app/core/p2p/gst_webrtc.h"
#include "app/core/p2p/webrtc_peer_link.h"
#include "app/core/relay/wakeup.h"
#include "app/core/state/timer_source.h"
#include "app/core/util/json.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ql {

class WebRtcSession : public std::enable_shared_from_this<WebRtcSession> {
 public:
  using SignalSender = std::function<bool(const OrderedJson&)>;
  static constexpr const char* kChannelLabel = "quildav";

  static std::shared_ptr<WebRtcSession> create(std::vector<OrderedJson> iceServers, std::string peerKey,
                                               SignalSender sendSignal, WebRtcNetwork network = {});
  ~WebRtcSession();

  // Offering side: own channel, offer, "offer" signal.
  QCoro::Task<void> start();
  // Answering side: applies the offer, makes the own channel, sends "answer".
  QCoro::Task<void> acceptOffer(OrderedJson signal);
  QCoro::Task<void> acceptAnswer(OrderedJson signal);
  // A remote candidate; dropped before the peer connection exists and when
  // the library refuses it.
  void addIce(const OrderedJson& signal);
  // Closes both links, then the peer connection. Only the first call acts.
  QCoro::Task<void> close();

  // The link over the channel this side made, once it opened; the link over
  // the first channel the peer made. Throw when `ms` pass first or the
  // session closes.
  QCoro::Task<std::shared_ptr<WebRtcPeerLink>> ownChannel(TimerSource& timers, qint64 ms);
  QCoro::Task<std::shared_ptr<WebRtcPeerLink>> remoteChannel(TimerSource& timers, qint64 ms);
  std::shared_ptr<WebRtcPeerLink> ownLink() const { return own_.link; }
  std::shared_ptr<WebRtcPeerLink> remoteLink() const { return remote_.link; }

  const std::string& peerKey() const { return peerKey_; }
  bool closed() const { return closed_; }
  // Runs once when the session closes for any reason (a failed or closed
  // connection included).
  void onClosed(std::function<void()> handler) { onClosed_ = std::move(handler); }

  struct Pc;

 private:
  struct Completer {
    std::shared_ptr<WebRtcPeerLink> link;
    std::vector<std::shared_ptr<Wakeup>> waiters;
  };

  WebRtcSession(std::vector<OrderedJson> iceServers, std::string peerKey, SignalSender sendSignal,
                WebRtcNetwork network);
  void ensurePc();
  void createOwnChannel();
  QCoro::Task<std::shared_ptr<WebRtcPeerLink>> waitChannel(Completer& slot, TimerSource& timers, qint64 ms);
  void complete(Completer& slot, std::shared_ptr<WebRtcPeerLink> link);
  QCoro::Task<void> describeAndSend(bool offer);
  QCoro::Task<void> setRemote(const OrderedJson& signal);

  // From the peer connection's callbacks, on the event loop.
  void onLocalCandidate(int generation, unsigned mline, std::string candidate);
  void onRemoteChannel(int generation, std::shared_ptr<PeerDataChannel> channel);
  void onOwnChannelOpen(int generation);
  void onConnectionState(int generation, int state);

  std::vector<OrderedJson> iceServers_;
  std::string peerKey_;
  SignalSender sendSignal_;
  WebRtcNetwork network_;
  std::shared_ptr<Pc> pc_;
  int generation_ = 0;
  std::shared_ptr<PeerDataChannel> ownChannel_;
  Completer own_;
  Completer remote_;
  bool closed_ = false;
  bool closeDone_ = false;
  std::vector<std::shared_ptr<Wakeup>> closeWaiters_;  // later close calls
  // Candidates gathered before this side's description went out wait for
  // it: the peer drops candidates that arrive before its peer connection.
  bool described_ = false;
  std::vector<OrderedJson> heldCandidates_;
  std::function<void()> onClosed_;
  WakeupSet waits_;
};

}  // namespace ql
