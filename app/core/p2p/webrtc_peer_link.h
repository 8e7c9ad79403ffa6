#pragma once

// One data channel as a link of binary messages: a bounded send queue that
// hands messages to the channel only while the channel itself buffers little,
// and the stream of received messages for one listener.
//
// The link never blocks its caller. Messages accepted beyond the queue's cap
// close the link; callers that must not lose the link (the HTTP bridge's
// bodies) wait for room (`hasRoom`, `whenRoom`) before sending more.

#include "app/core/p2p/peer_data_channel.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ql {

class WebRtcPeerLink : public std::enable_shared_from_this<WebRtcPeerLink> {
 public:
  static constexpr qint64 kQueueCap = 16 * 1024 * 1024;
  static constexpr qint64 kHandOverLimit = 1024 * 1024;
  static constexpr qint64 kLowThreshold = 512 * 1024;
  // A sender that waits for room keeps at most this much queued.
  static constexpr qint64 kRoomMark = 2 * 1024 * 1024;

  using MessageHandler = std::function<void(QByteArray)>;
  using EndHandler = std::function<void()>;

  // Wires itself to the channel's events.
  static std::shared_ptr<WebRtcPeerLink> over(std::shared_ptr<PeerDataChannel> channel);
  ~WebRtcPeerLink();

  // Queues one message (nothing once closed).
  void send(QByteArray message);
  // The one listener of the received messages: the messages received so far
  // are delivered at once, then each as it comes; `onEnd` once the channel
  // or the link closed (at once when that has happened already).
  void listen(MessageHandler onMessage, EndHandler onEnd);
  // Ends the link: the queue is dropped, incoming ends, the channel closes.
  // Only the first call acts.
  void close();
  // Observers of the end of incoming, beside the listener (the session
  // watches its links with this).
  void watchEnd(std::function<void()> ended);

  bool closed() const { return closed_; }
  bool incomingEnded() const { return ended_; }
  qint64 queuedBytes() const { return queuedBytes_; }
  bool hasRoom() const { return closed_ || queuedBytes_ <= kRoomMark; }
  // Runs `ready` once there is room again or the link is closed (at once
  // when there is room now).
  void whenRoom(std::function<void()> ready);

  PeerDataChannel& channel() { return *channel_; }

 private:
  explicit WebRtcPeerLink(std::shared_ptr<PeerDataChannel> channel);
  void attach();
  void drain();
  void onReceived(QByteArray message);
  void endIncoming();
  void wakeRoomWaiters();

  std::shared_ptr<PeerDataChannel> channel_;
  std::deque<QByteArray> queue_;
  qint64 queuedBytes_ = 0;
  bool closed_ = false;
  bool ended_ = false;
  MessageHandler onMessage_;
  EndHandler onEnd_;
  std::vector<QByteArray> early_;  // received before anyone listened
  std::vector<std::function<void()>> roomWaiters_;
  std::vector<std::function<void()>> endWatchers_;
};

}  // namespace ql
