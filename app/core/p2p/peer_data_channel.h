#pragma once

// One WebRTC data channel as the peer link sees it, on the application's
// event loop: the library's own threads never reach the code above this
// seam. The product's channel is GStreamer's (gst_webrtc.h); tests put an
// in-memory pair in its place.

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

namespace ql {

class PeerDataChannel {
 public:
  struct Events {
    std::function<void(QByteArray)> binary;  // one binary message
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void()> bufferedAmountLow;
  };

  virtual ~PeerDataChannel() = default;

  // Replaces the handlers; events that arrived before the first call are
  // delivered to it (a received channel may carry messages at once).
  virtual void setEvents(Events events) = 0;
  virtual bool isOpen() const = 0;
  // The closing handshake is over (both sides let go of the channel).
  virtual bool isClosed() const = 0;
  // Bytes handed to the channel and not yet sent.
  virtual qint64 bufferedAmount() const = 0;
  virtual void setBufferedAmountLowThreshold(qint64 bytes) = 0;
  // Hands one binary message over; the error's text when that fails at once.
  virtual std::optional<std::string> sendBinary(const QByteArray& message) = 0;
  // Asks the channel to close; errors are ignored.
  virtual void close() = 0;
};

}  // namespace ql
