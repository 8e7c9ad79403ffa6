/*
 * Queues outgoing messages in front of a data channel and passes incoming ones to a single
 * listener. send() puts a message in the queue and drain() hands it over while the channel's own
 * buffer is low enough, again whenever the channel reports that it has emptied. The end of the
 * incoming side is reported once, and it also releases those waiting for room.
 */
#include "app/core/p2p/webrtc_peer_link.h"

#include "app/core/p2p/p2p_log.h"

#include <utility>

namespace ql {

Q_LOGGING_CATEGORY(lcP2p, "ql.p2p")

std::shared_ptr<WebRtcPeerLink> WebRtcPeerLink::over(std::shared_ptr<PeerDataChannel> channel) {
  // Attaching is a separate step because weak_from_this() is still empty inside the constructor.
  std::shared_ptr<WebRtcPeerLink> link(new WebRtcPeerLink(std::move(channel)));
  link->attach();
  return link;
}

WebRtcPeerLink::WebRtcPeerLink(std::shared_ptr<PeerDataChannel> channel) : channel_(std::move(channel)) {}

WebRtcPeerLink::~WebRtcPeerLink() {
  if (channel_) channel_->setEvents({});
}

void WebRtcPeerLink::attach() {
  std::weak_ptr<WebRtcPeerLink> weak = weak_from_this();
  PeerDataChannel::Events events;
  events.binary = [weak](QByteArray message) {
    if (auto self = weak.lock()) self->onReceived(std::move(message));
  };
  events.closed = [weak] {
    if (auto self = weak.lock()) {
      self->endIncoming();
      // Nothing queued can leave any more; senders waiting for room learn it.
      self->wakeRoomWaiters();
    }
  };
  events.bufferedAmountLow = [weak] {
    if (auto self = weak.lock()) self->drain();
  };
  channel_->setBufferedAmountLowThreshold(kLowThreshold);
  channel_->setEvents(std::move(events));
}

void WebRtcPeerLink::send(QByteArray message) {
  if (closed_) return;
  queuedBytes_ += message.size();
  // The new message counts towards the cap. Overflow closes the whole link, since leaving out one
  // message would put a hole in the stream.
  if (queuedBytes_ > kQueueCap) {
    qCInfo(lcP2p).noquote() << "[p2p] очередь отправки переполнена — рву канал";
    close();
    return;
  }
  queue_.push_back(std::move(message));
  drain();
}

void WebRtcPeerLink::drain() {
  if (closed_) return;
  // The buffer is checked before each message, so it may pass the limit by up to one message.
  while (!queue_.empty() && channel_->bufferedAmount() <= kHandOverLimit) {
    QByteArray message = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= message.size();
    if (const auto error = channel_->sendBinary(message)) {
      qCInfo(lcP2p).noquote() << "[p2p] отправка не удалась: " + QString::fromStdString(*error);
      close();
      return;
    }
  }
  if (hasRoom()) wakeRoomWaiters();
}

void WebRtcPeerLink::whenRoom(std::function<void()> ready) {
  // `ready` also runs when the channel has ended, so it means "stop waiting" rather than "there is
  // room".
  if (hasRoom() || ended_) {
    ready();
    return;
  }
  roomWaiters_.push_back(std::move(ready));
}

void WebRtcPeerLink::wakeRoomWaiters() {
  // Moved out first, because a callback may register itself again.
  auto waiters = std::exchange(roomWaiters_, {});
  for (auto& ready : waiters) ready();
}

void WebRtcPeerLink::listen(MessageHandler onMessage, EndHandler onEnd) {
  onMessage_ = std::move(onMessage);
  onEnd_ = std::move(onEnd);
  auto early = std::exchange(early_, {});
  // A handler may drop the last outside reference to this link while the loop still runs.
  auto keep = shared_from_this();
  for (auto& message : early) {
    if (onMessage_) onMessage_(std::move(message));
  }
  // The handler is cleared before it is called, so it runs at most once.
  if (ended_ && onEnd_) std::exchange(onEnd_, nullptr)();
}

void WebRtcPeerLink::onReceived(QByteArray message) {
  if (ended_) return;
  if (!onMessage_) {
    early_.push_back(std::move(message));
    return;
  }
  onMessage_(std::move(message));
}

void WebRtcPeerLink::endIncoming() {
  if (ended_) return;
  // Set before the callbacks, so a watcher added from one of them is called at once instead of
  // being stored.
  ended_ = true;
  auto keep = shared_from_this();
  if (onEnd_) std::exchange(onEnd_, nullptr)();
  auto watchers = std::exchange(endWatchers_, {});
  for (auto& ended : watchers) ended();
}

void WebRtcPeerLink::watchEnd(std::function<void()> ended) {
  if (ended_) {
    ended();
    return;
  }
  endWatchers_.push_back(std::move(ended));
}

void WebRtcPeerLink::close() {
  if (closed_) return;
  // Set first, so a send() or close() made from the callbacks below returns at once.
  closed_ = true;
  queue_.clear();
  queuedBytes_ = 0;
  endIncoming();
  wakeRoomWaiters();
  channel_->close();
}

}  // namespace ql
