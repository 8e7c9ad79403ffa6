#pragma once

// What a slot's controller keeps for remote access and folder shares; for
// the controller's own files only.

#include "app/core/fileshare/file_server_controller.h"
#include "app/core/p2p/p2p_session_manager.h"
#include "app/core/relay/remote_access_agent.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"

#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ql {

struct FileServerController::Remote {
  // The slot's own agent, under its relay token; none while the server is
  // stopped or remote access is off.
  std::unique_ptr<RemoteAccessAgent> agent;
  // Raised with every new main agent, so work that waited can tell whether
  // the agent it started with is still the one.
  std::uint64_t agentGeneration = 0;
  // Every start and stop of the main agent, one after another.
  OperationQueue agentChain;
  // The sync switch the main agent announced to the relay.
  std::optional<bool> agentSyncFlag;
  std::unique_ptr<OneShotTimer> autoOffTimer;
  std::unique_ptr<OneShotTimer> healthTimer;
  std::optional<qint64> lastProbeMs;
  int misses = 0;
  bool autoSelecting = false;
  std::unique_ptr<RandomSource> ownRelayRandom;
  // The server is being stopped: no agent may start until it has.
  bool serverStopping = false;

  // Bridges to the peers the relay signals reach; made on first use, kept
  // until the controller goes away.
  std::unique_ptr<P2pSessionManager> p2p;

  // One agent per running folder share, by share id.
  std::map<std::string, std::unique_ptr<RemoteAccessAgent>> shareAgents;
  OperationQueue sharesLoad;
  bool sharesLoaded = false;
};

struct FileServerController::AgentRelays {
  QStringList relays;
  QString preferred;  // empty: none
};

}  // namespace ql
