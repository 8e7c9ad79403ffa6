#pragma once

// The one object through which the application starts, stops and re-targets
// the tunnel. It reads the routing and server settings through the VPN
// container's settings part, resolves which server carries the tunnel, has the engine
// configuration built, merges the split-tunnel list with the per-application
// rules and sends one "startVpn" to the desktop host.
//
// The tunnel's state is the host's word as the container's VPN status holder
// publishes it; the controller keeps no state machine of its own.
//
// Overlapping requests: connect and disconnect are tunnel requests. A later
// one supersedes an earlier one once it is sure to act (a disconnect at
// once, a connect when its start is ready to go), and the earlier one then
// ends at its next wait without doing anything more (and without failing);
// a connect that fails before that supersedes nothing. Start and stop calls
// reach the host one at a time, in the order they were made, so an older
// start can never land after a newer one, and a disconnect leaves out its
// stop only when a newer start has already reached the host.

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/host/vpn_state.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/ad_block_mode.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/settings/split_tunnel_config.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/operation_queue.h"
#include "app/core/vpn/auto_server_choice.h"
#include "app/core/vpn/connect_options.h"
#include "app/core/vpn/sing_box_config_builder.h"
#include "app/core/vpn/tunnel_upkeep.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

class ControllerUpkeep;
class PingMeasurer;
class RandomSource;
class TimerSource;

struct VpnControllerOptions {
  TimerSource* timers = nullptr;     // Qt timers when empty
  PingMeasurer* measurer = nullptr;  // real TCP pings when empty
  RandomSource* random = nullptr;    // seeded from the system's entropy when empty
  // What the automatic choice reads; the settings store, the account service
  // and the host when empty.
  AutoChoiceInputs* choiceInputs = nullptr;
  // Public resolvers and the connectivity check of the configuration.
  SingBoxEndpoints endpoints;
  // Limits of the automatic choice and of re-provisioning a server.
  qint64 resolveLimitMs = 6000;
  qint64 reprovisionLimitMs = 8000;
  // The reachability targets of the whitelist-network test.
  ReachSettings reach;
};

class VpnController {
 public:
  VpnController(VpnServices& vpn, VpnControllerOptions options = {});
  ~VpnController();
  VpnController(const VpnController&) = delete;
  VpnController& operator=(const VpnController&) = delete;

  // Brings the tunnel up (or re-targets a running one) with the current
  // settings. Completes when the host accepted "startVpn"; fails with
  // VpnOwnedByOtherAccount, VpnPermissionDenied, VpnNoServersInScope or the
  // host call's failure.
  QCoro::Task<void> connect(ConnectOptions options = {});
  // Stops the tunnel and records that the user stopped it.
  QCoro::Task<void> disconnect();
  // Switches the helper service's boot profile; enabling brings the tunnel
  // up first unless the active slot already runs it.
  QCoro::Task<void> setBootVpnEnabled(bool enabled);
  // When the tunnel is connected or connecting: stop it and connect again so
  // changed settings take effect. Re-applies run one after the other.
  QCoro::Task<void> reapplyIfActive();
  // Moves a running automatic or group choice to `serverId`; false when it
  // is already in use, unknown, or the choice is fixed.
  QCoro::Task<bool> switchToServer(std::string serverId);
  // After a sign-in: fetch this device's fresh configuration and re-apply a
  // running tunnel.
  QCoro::Task<void> refreshConfigAfterLogin();

  // Reconnects avoiding `serverId` (and `alsoAvoid`) under an automatic or
  // group choice; false, doing nothing, under any other choice.
  QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId, std::optional<std::string> group,
                                      std::set<std::string> alsoAvoid = {});
  // Replaces the stored service-managed server `serverId` ("managed-" and
  // the node number) with a configuration provisioned for this device; false
  // when the id or the service's entry does not qualify or anything fails.
  QCoro::Task<bool> reprovisionNode(std::string serverId);

  // Fetches this device's configuration from the account service and imports
  // it as the one "Amsterdam Server"; false when either step fails.
  QCoro::Task<bool> fetchFreshConfig();
  // Imports a WireGuard configuration text of this device as the one
  // "Amsterdam Server" (a new id, in the managed set; older imports, the
  // managed servers of that name outside the service's "managed-" ids, go;
  // a server of the user's own of that name stays).
  // The selection becomes `choiceWhenNone` (the new server when none is
  // given) when nothing is selected, and the new server when an older
  // import was selected. A parse failure reaches the caller.
  QCoro::Task<void> importDeviceConfig(std::string configText,
                                       std::optional<std::string> choiceWhenNone = std::nullopt);

  // ---- Upkeep: repair, rotation and whitelist mode (TunnelUpkeep) ----
  // Its state (the rotation set, the repair count, the whitelist flag)
  // exists once, in the controller's one upkeep.
  const TunnelUpkeep& upkeep() const;
  // The user picked a server by hand.
  void notifyManualServerPick();
  // The tunnel was found healthy.
  void resetAutoAttempt();
  QCoro::Task<bool> repairConnection();
  QCoro::Task<void> repairIfActive();
  QCoro::Task<std::optional<std::string>> rotateToNextForeignServer();
  QCoro::Task<bool> maybeSwitchToWhitelist();
  QCoro::Task<bool> maybeReturnFromWhitelist();
  // The host's stopVpn, in turn with the other start and stop calls; its
  // failure reaches the caller.
  QCoro::Task<void> stopTunnel();
  // Whether the host reports the tunnel connected or connecting.
  bool tunnelUp() { return isUp(currentState()); }
  // What the automatic choice reads, and its pinger.
  AutoChoiceInputs& choiceInputs() { return options_.choiceInputs ? *options_.choiceInputs : *ownInputs_; }
  ServerPing& serverPing() { return *ping_; }

  // The id of the server in use: a fixed choice itself, the last automatic
  // result under an automatic or group choice, none otherwise.
  std::optional<std::string> activeOutboundId() const;

  // ---- Fields the screens read ----
  // The public resolvers the configuration uses (the ad-block choice names
  // the AdGuard one).
  const SingBoxEndpoints& endpoints() const { return options_.endpoints; }
  const std::optional<std::string>& lastAutoId() const { return choice_.memory().lastAutoId; }
  int autoAttempt() const { return choice_.memory().autoAttempt; }
  const std::map<std::string, int>& groupFailures() const { return choice_.memory().groupFailures; }
  // The alternative servers of the configuration last sent, in probe-inbound
  // order (entry i on port 10810 + i).
  const std::vector<std::string>& altProbeIds() const { return altProbeIds_; }
  // True until the first connect and again after a disconnect.
  bool reconnectSuppressed() const { return reconnectSuppressed_; }
  // Set by disconnect, cleared by connect.
  bool userDisconnected() const { return userDisconnected_; }
  AutoServerChoice& autoChoice() { return choice_; }

 private:
  // What a connect reads of the settings once the server list is loaded.
  struct ConnectInputs {
    AdBlockMode adBlock = AdBlockMode::off;
    SplitTunnelConfig split;
    std::vector<AppRouteRule> rules;
    std::vector<Server> servers;
    std::optional<std::string> choice;
  };
  // The server the choice resolved to; scope and group for an automatic or
  // group choice.
  struct Resolved {
    std::optional<std::string> chosenId;
    std::optional<AutoScope> scope;
    std::optional<std::string> group;
  };
  // Where Russian traffic goes: direct, or through the server its target
  // resolved to.
  struct RuRoute {
    bool direct = true;
    std::optional<std::string> serverId;
  };
  // The start request with what goes with it.
  struct StartPlan {
    StartVpnRequest request;
    std::vector<std::string> altIds;
    std::string homeLanSubnet;
  };

  CoreServices& core() const { return vpn_.core(); }
  SettingsServices& settings() const { return vpn_.settings(); }
  bool superseded(std::uint64_t ticket) const { return committed_ > ticket; }
  // After a wait: the controller went meanwhile (the session ending while a
  // preferences write or a host call was still out), or a newer request
  // superseded this one. Reads nothing of a controller that is gone.
  static bool stale(const LifeToken& token, const VpnController* self, std::uint64_t ticket) {
    return token.gone() || self->superseded(ticket);
  }
  void commit(std::uint64_t ticket) { committed_ = std::max(committed_, ticket); }
  std::optional<VpnState> currentState();
  static bool isUp(const std::optional<VpnState>& state) {
    return state == VpnState::connected || state == VpnState::connecting;
  }
  void setLastAuto(std::optional<std::string> id);
  std::optional<std::string> firstInScope(const std::vector<Server>& servers, AutoScope scope,
                                          const std::set<std::string>& avoid,
                                          const std::optional<std::string>& group) const;
  QCoro::Task<std::optional<std::string>> resolveWithin(std::vector<Server> servers, AutoScope scope,
                                                        std::set<std::string> avoid, std::optional<std::string> group);
  QCoro::Task<std::optional<std::string>> ruTargetServer(std::string target, std::vector<Server> servers);
  QCoro::Task<void> reprovisionWithin(std::string serverId);
  // reprovisionNode's steps; any failure is thrown.
  QCoro::Task<bool> replaceNode(std::string serverId, qint64 node);
  QCoro::Task<void> reapplyStep();

  // The phases of connect; each that waits gives none when the connect ends
  // there (superseded, or refused quietly).
  // Checks the owner, asks for the permission, makes the active slot the
  // owner; the active slot's id.
  QCoro::Task<std::optional<std::string>> claimTunnel(std::uint64_t ticket, const ConnectOptions& options);
  QCoro::Task<std::optional<ConnectInputs>> readInputs(std::uint64_t ticket);
  QCoro::Task<std::optional<Resolved>> resolveChoice(std::uint64_t ticket, const ConnectOptions& options,
                                                     const ConnectInputs& in);
  QCoro::Task<std::optional<RuRoute>> resolveRuTarget(std::uint64_t ticket, const std::vector<Server>& servers);
  // Builds without waiting.
  StartPlan buildStartRequest(const ConnectOptions& options, ConnectInputs in, const Resolved& r, const RuRoute& ru,
                              const std::string& active);
  // Records the routed home LAN, then sends the start in its turn.
  QCoro::Task<void> sendStartRequest(std::uint64_t ticket, StartPlan plan);
  QCoro::Task<bool> sendStart(std::uint64_t ticket);
  // The stop of a disconnect, in its turn among the host calls.
  QCoro::Task<void> sendStop(std::uint64_t ticket);

  VpnServices& vpn_;
  VpnControllerOptions options_;
  TimerSource& timers_;
  std::unique_ptr<PingMeasurer> ownMeasurer_;
  std::unique_ptr<RandomSource> ownRandom_;
  std::unique_ptr<ServerPing> ping_;
  std::unique_ptr<AutoChoiceInputs> ownInputs_;
  AutoServerChoice choice_;

  std::vector<std::string> altProbeIds_;
  bool reconnectSuppressed_ = true;
  bool userDisconnected_ = false;

  // Numbers the tunnel requests in the order they start.
  std::uint64_t requests_ = 0;
  // The newest request that is sure to act; every older one is superseded.
  std::uint64_t committed_ = 0;
  // The newest connect that recorded the active slot as the tunnel's owner.
  std::uint64_t claimed_ = 0;
  // The newest request whose start was handed to the host.
  std::uint64_t sentStart_ = 0;
  // Start and stop calls to the host, one at a time.
  OperationQueue hostCalls_;
  struct PendingStart {
    StartVpnRequest request;
    std::vector<std::string> altIds;
  };
  std::map<std::uint64_t, PendingStart> pendingStarts_;
  OperationQueue reapplies_;
  // Made last: it reads the choice, its inputs and the pinger above.
  std::unique_ptr<ControllerUpkeep> upkeep_;
  // Its coroutines take a token at their start and ask it after each wait.
  Lifetime life_;
};

}  // namespace ql
