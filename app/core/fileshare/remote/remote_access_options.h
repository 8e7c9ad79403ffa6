#pragma once

#include "app/core/p2p/gst_webrtc.h"
#include "app/core/p2p/p2p_session_manager.h"
#include "app/core/relay/remote_access_agent.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/util/random_source.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace ql {

// What a slot's remote access (its relay agents, the relay choice and the
// health tick) runs on. Everything has a product default; tests point the
// agents at a stand-in relay and move the clock by hand.
struct FileServerRemoteOptions {
  // How every agent of the slot connects: trusted certificates, timers,
  // monotonic clock, error notes.
  RemoteAccessAgentEnvironment agents;
  // Milliseconds a relay takes to answer its health request, or
  // kRelayUnreachableMs; empty: RemoteAccessAgent::pingRelayHealth with
  // `agents`.
  std::function<QCoro::Task<std::int64_t>(std::string endpoint)> pingRelay;
  // Draws among equally near relays (an ordinary generator); null: one
  // seeded from the system's entropy.
  RandomSource* relayRandom = nullptr;
  // Tells the account service which relay the slot now prefers; empty:
  // nothing is told. Its failure is ignored.
  std::function<QCoro::Task<void>(std::string endpoint)> uploadPreferredRelay;
  // Restarts the whole program; answers false when it declined (at most one
  // automatic restart per 30 minutes) or failed. Empty: always declines.
  std::function<QCoro::Task<bool>(QString reason)> restartApp;
  // Times the addressability probes; null: the agents' clock.
  const MonotonicClock* clock = nullptr;
  // Where the peer-to-peer sessions gather ICE candidates (every interface
  // in the product; 127.0.0.1 alone in tests).
  WebRtcNetwork p2pNetwork;
  // How long a peer-to-peer session's data channels may take to open.
  qint64 p2pChannelWaitMs = P2pChannelWaitMs;
};

}  // namespace ql
