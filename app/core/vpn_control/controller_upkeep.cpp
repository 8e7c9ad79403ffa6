/*
 * Passes the upkeep's requests on to the VPN controller and the settings, and holds the upkeep
 * object itself. Calls run both ways: upkeep_ decides what to do and calls back through this
 * adapter, which keeps no state of its own and lets exceptions through to the upkeep.
 */
#include "app/core/vpn_control/controller_upkeep.h"

#include "app/core/providers/settings_services.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/vpn_control/vpn_controller.h"

namespace ql {

// The upkeep receives *this before construction has finished, which works because its constructor
// only stores the reference. The controller's choice, inputs and ping objects are fetched here, so
// they must exist before this object is made.
ControllerUpkeep::ControllerUpkeep(SettingsServices& settings, VpnController& controller, ReachSettings reach)
    : settings_(settings),
      controller_(controller),
      upkeep_(*this, controller.autoChoice(), controller.choiceInputs(), controller.serverPing(), std::move(reach)) {}

QCoro::Task<void> ControllerUpkeep::connect(ConnectOptions options) {
  co_await controller_.connect(std::move(options));
}

QCoro::Task<void> ControllerUpkeep::stopVpn() { co_await controller_.stopTunnel(); }

bool ControllerUpkeep::tunnelUp() const { return controller_.tunnelUp(); }

std::optional<std::string> ControllerUpkeep::activeOutboundId() const { return controller_.activeOutboundId(); }

QCoro::Task<void> ControllerUpkeep::setChoice(std::string choice) {
  // Awaited, so a connect that follows in the upkeep starts after the new choice is set.
  co_await settings_.defaultServerId().set(std::move(choice));
}

QCoro::Task<void> ControllerUpkeep::markDead(std::string id) {
  co_await settings_.serverLiveness().mark(std::move(id), true);
}

QCoro::Task<bool> ControllerUpkeep::reconnectAvoiding(std::optional<std::string> serverId,
                                                      std::optional<std::string> group,
                                                      std::set<std::string> alsoAvoid) {
  co_return co_await controller_.reconnectAvoiding(std::move(serverId), std::move(group), std::move(alsoAvoid));
}

QCoro::Task<bool> ControllerUpkeep::reprovisionNode(std::string serverId) {
  co_return co_await controller_.reprovisionNode(std::move(serverId));
}

QCoro::Task<bool> ControllerUpkeep::fetchFreshConfig() { co_return co_await controller_.fetchFreshConfig(); }

}  // namespace ql
