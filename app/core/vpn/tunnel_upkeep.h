#pragma once

// Keeps a running tunnel working: a reconnect that avoids a failing server,
// a repair that re-provisions the server or the device configuration (and
// gives a server up after its second repair in a row), a rotation to the
// next foreign server that prefers another protocol, and the whitelist mode
// for networks where only whitelisted destinations are reachable. It also
// provisions the account service's per-device servers and imports the
// device's own WireGuard configuration (those three are the controller's own
// operations, which its connect and sign-in use too).
//
// The VPN controller owns one TunnelUpkeep and is reached through
// `UpkeepController`, so this logic does not depend on the controller's
// class. Everything runs on the application's event loop without a lock.

#include "app/core/models/server.h"
#include "app/core/vpn/auto_server_choice.h"
#include "app/core/vpn/connect_options.h"
#include "app/core/vpn/server_ping.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

// What the upkeep needs of the controller, the settings notifiers, the host
// and the account service.
class UpkeepController {
 public:
  virtual ~UpkeepController() = default;
  // The controller's connect; its failure reaches the caller.
  virtual QCoro::Task<void> connect(ConnectOptions options) = 0;
  // The host's stopVpn; may fail.
  virtual QCoro::Task<void> stopVpn() = 0;
  // Whether the host reports the tunnel connected or connecting.
  virtual bool tunnelUp() const = 0;
  // The id of the server in use.
  virtual std::optional<std::string> activeOutboundId() const = 0;
  // Makes `choice` the server choice and waits for the write.
  virtual QCoro::Task<void> setChoice(std::string choice) = 0;
  // Marks a server dead (for the dead window of the server store).
  virtual QCoro::Task<void> markDead(std::string id) = 0;
  // The controller's own reconnect, node re-provisioning and device
  // configuration fetch (with its import).
  virtual QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId, std::optional<std::string> group,
                                              std::set<std::string> alsoAvoid) = 0;
  virtual QCoro::Task<bool> reprovisionNode(std::string serverId) = 0;
  virtual QCoro::Task<bool> fetchFreshConfig() = 0;
};

// The reachability targets of the whitelist-network test; every one is a
// setting (tests point them at 127.0.0.x).
struct ReachSettings {
  // Cloudflare's and Google's public resolvers.
  std::vector<std::string> foreignTargets = {"1.1.1.1", "8.8.8.8"};
  // A domestic site that stays reachable on whitelist-only networks.
  std::string domesticTarget = "ya.ru";
  std::uint16_t port = 443;
  std::chrono::milliseconds connectLimit{4000};
};

class TunnelUpkeep {
 public:
  TunnelUpkeep(UpkeepController& controller, AutoServerChoice& choice, AutoChoiceInputs& inputs, ServerPing& ping,
               ReachSettings reach = {})
      : controller_(controller), choice_(choice), inputs_(inputs), ping_(ping), reach_(std::move(reach)) {}

  // The user picked a server by hand.
  void notifyManualServerPick();
  // The tunnel was found healthy.
  void resetAutoAttempt();

  QCoro::Task<bool> repairConnection();
  QCoro::Task<void> repairIfActive();
  QCoro::Task<std::optional<std::string>> rotateToNextForeignServer();
  QCoro::Task<bool> maybeSwitchToWhitelist();
  QCoro::Task<bool> maybeReturnFromWhitelist();
  QCoro::Task<bool> isWhitelistMode();
  QCoro::Task<bool> foreignReachable();
  // A TCP connection to (host, the reach port) within the connect limit.
  QCoro::Task<bool> reach(std::string host);

  const std::set<std::string>& rotationAvoid() const { return rotationAvoid_; }
  const std::optional<std::string>& lastRepairId() const { return lastRepairId_; }
  int repairCount() const { return repairCount_; }
  bool inWhitelistMode() const { return inWhitelistMode_; }

 private:
  bool choiceIsAutoOrGroup() const;
  QCoro::Task<void> stopIgnoringFailure();

  UpkeepController& controller_;
  AutoServerChoice& choice_;
  AutoChoiceInputs& inputs_;
  ServerPing& ping_;
  ReachSettings reach_;

  std::set<std::string> rotationAvoid_;
  std::optional<std::string> lastRepairId_;
  int repairCount_ = 0;
  bool inWhitelistMode_ = false;
};

}  // namespace ql
