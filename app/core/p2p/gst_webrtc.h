#pragma once

// The GStreamer side of the peer sessions: start-up of the library, the data
// channel of webrtcbin behind the PeerDataChannel seam, and the plumbing that
// brings the library's callbacks (they arrive on GStreamer's own threads)
// onto the application's event loop.

#include "app/core/p2p/peer_data_channel.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace ql {

// Which addresses ICE gathers candidates on. Empty `localAddresses`: every
// interface the system has. Tests name 127.0.0.1 alone, so nothing leaves
// the machine.
struct WebRtcNetwork {
  QStringList localAddresses;
  // Port mappings on the home router through UPnP while gathering.
  bool upnp = false;
  bool iceTcp = true;
};

// Initialises GStreamer once; the error's text when webrtcbin cannot be made.
std::optional<std::string> ensureGstreamer();

// Runs `work` on the application's event loop (from any thread).
void postToLoop(std::function<void()> work);

// webrtcbin's channel. Its signal handlers are connected by `wrap`, which
// must run inside the callback that hands a received channel over, so no
// message is missed.
std::shared_ptr<PeerDataChannel> wrapGstDataChannel(GstWebRTCDataChannel* channel);

}  // namespace ql
