/*
 * Adapts the VPN controller to the narrow interface the home coordinator drives. Each call goes
 * straight to the same controller and its result comes back unchanged, so the adapter keeps no
 * state that could go stale.
 */
#include "app/core/home/home_vpn_control.h"

#include "app/core/vpn_control/vpn_controller.h"

namespace ql {
namespace {

class ControllerHomeVpn final : public HomeVpnControl {
 public:
  explicit ControllerHomeVpn(VpnController& controller) : c_(controller) {}

  // Hands back the controller's own task instead of awaiting it here, so a suspended call needs
  // the controller alive but not this adapter.
  QCoro::Task<void> connect(ConnectOptions options) override { return c_.connect(std::move(options)); }
  QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId, std::optional<std::string> group) override {
    return c_.reconnectAvoiding(std::move(serverId), std::move(group));
  }
  QCoro::Task<bool> switchToServer(std::string serverId) override { return c_.switchToServer(std::move(serverId)); }
  QCoro::Task<bool> maybeSwitchToWhitelist() override { return c_.maybeSwitchToWhitelist(); }
  QCoro::Task<bool> maybeReturnFromWhitelist() override { return c_.maybeReturnFromWhitelist(); }
  QCoro::Task<void> reapplyIfActive() override { return c_.reapplyIfActive(); }
  void resetAutoAttempt() override { c_.resetAutoAttempt(); }

  std::optional<std::string> activeOutboundId() const override { return c_.activeOutboundId(); }
  std::optional<std::string> lastAutoId() const override { return c_.lastAutoId(); }
  std::vector<std::string> altProbeIds() const override { return c_.altProbeIds(); }
  bool userStoppedThisRun() const override { return c_.userDisconnected(); }
  // Wider than userStoppedThisRun: it also holds before the run's first connect, when the user has
  // stopped nothing.
  bool stopRequested() const override { return c_.reconnectSuppressed(); }

 private:
  VpnController& c_;
};

}  // namespace

std::unique_ptr<HomeVpnControl> controllerHomeVpn(VpnController& controller) {
  return std::make_unique<ControllerHomeVpn>(controller);
}

}  // namespace ql
