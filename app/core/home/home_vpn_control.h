#pragma once

#include "app/core/vpn/connect_options.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class VpnController;

// What the home coordinator asks of the VPN controller: connecting,
// healing and the fields that gate auto-connect and reconnect. The product's
// is `controllerHomeVpn` over the run's one VpnController; tests of the
// coordinator's schedules script it.
class HomeVpnControl {
 public:
  virtual ~HomeVpnControl() = default;

  virtual QCoro::Task<void> connect(ConnectOptions options) = 0;
  virtual QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId,
                                              std::optional<std::string> group) = 0;
  virtual QCoro::Task<bool> switchToServer(std::string serverId) = 0;
  virtual QCoro::Task<bool> maybeSwitchToWhitelist() = 0;
  virtual QCoro::Task<bool> maybeReturnFromWhitelist() = 0;
  virtual QCoro::Task<void> reapplyIfActive() = 0;
  virtual void resetAutoAttempt() = 0;

  // The server in use (the fixed choice, or what the automatic or group
  // choice resolved to); none for direct routing.
  virtual std::optional<std::string> activeOutboundId() const = 0;
  // What the last automatic or group resolution picked.
  virtual std::optional<std::string> lastAutoId() const = 0;
  // The alternative servers of the running configuration, in probe-inbound
  // order.
  virtual std::vector<std::string> altProbeIds() const = 0;
  // The user pressed Disconnect in this run (cleared by a connect).
  virtual bool userStoppedThisRun() const = 0;
  // Nobody wants a tunnel: no connect yet, or the user disconnected.
  virtual bool stopRequested() const = 0;
};

// The coordinator's view of the real controller, which must outlive it.
std::unique_ptr<HomeVpnControl> controllerHomeVpn(VpnController& controller);

}  // namespace ql
