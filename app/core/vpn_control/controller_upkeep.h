#pragma once

// The tunnel upkeep (repair, rotation, whitelist mode) attached to the VPN
// controller: the controller's operations, the choice holder and the dead
// marks of the settings stand behind the upkeep's controller interface.
// Only the controller makes one, so the upkeep's state (repair count,
// rotation set, whitelist flag) exists once per controller.

#include "app/core/vpn/tunnel_upkeep.h"

namespace ql {

class SettingsServices;
class VpnController;

class ControllerUpkeep final : public UpkeepController {
 public:
  ControllerUpkeep(const ControllerUpkeep&) = delete;
  ControllerUpkeep& operator=(const ControllerUpkeep&) = delete;

  TunnelUpkeep& upkeep() { return upkeep_; }

  QCoro::Task<void> connect(ConnectOptions options) override;
  QCoro::Task<void> stopVpn() override;
  bool tunnelUp() const override;
  std::optional<std::string> activeOutboundId() const override;
  QCoro::Task<void> setChoice(std::string choice) override;
  QCoro::Task<void> markDead(std::string id) override;
  QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId, std::optional<std::string> group,
                                      std::set<std::string> alsoAvoid) override;
  QCoro::Task<bool> reprovisionNode(std::string serverId) override;
  QCoro::Task<bool> fetchFreshConfig() override;

 private:
  friend class VpnController;
  ControllerUpkeep(SettingsServices& settings, VpnController& controller, ReachSettings reach);

  SettingsServices& settings_;
  VpnController& controller_;
  TunnelUpkeep upkeep_;
};

}  // namespace ql
