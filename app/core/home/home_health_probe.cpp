// The connection health probe: whether traffic really passes through a
// connected automatic or group choice, and healing when it does not.
#include "app/core/home/app_state_source.h"
#include "app/core/home/home_coordinator.h"
#include "app/core/home/home_vpn_control.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/state/timer_source.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/l10n/app_localizations.h"

namespace ql {

namespace {

struct ClearOnExit {
  QPointer<HomeCoordinator> self;
  bool* flag;
  ~ClearOnExit() {
    if (self) *flag = false;
  }
};

}  // namespace

QCoro::Task<void> HomeCoordinator::returnFromWhitelist() { co_await parts_.control.maybeReturnFromWhitelist(); }

void HomeCoordinator::scheduleHealthProbe() {
  if (healthProbeWaiting_) return;
  // A fixed server or direct routing is never probed: there is nothing to
  // switch to.
  if (!isAutoOrGroupServerId(selectedServer())) return;
  healthProbeWaiting_ = true;
  healthWaitTimer_->start(kProbeWaitMs, [this] {
    healthProbeWaiting_ = false;
    if (!connected()) return;
    detach(healthProbe(), "the connection health probe");
  });
}

QCoro::Task<void> HomeCoordinator::healthProbe() {
  // One run at a time, healing included.
  if (healthProbeRunning_) co_return;
  healthProbeRunning_ = true;
  QPointer<HomeCoordinator> self(this);
  const ClearOnExit running{self, &healthProbeRunning_};
  HealthProbes& probes = options_.probes;

  bool online = co_await probes.internet();
  if (!self) co_return;
  if (!online) {
    online = co_await probes.internet();
    if (!self) co_return;
  }
  if (!online) {
    // Without a working network nothing is blamed on the server.
    healthFailures_ = 0;
    co_return;
  }

  bool alive = co_await probes.tunnelAlive();
  if (!self) co_return;
  if (!alive) {
    alive = co_await probes.tunnelAlive();
    if (!self) co_return;
  }
  bool messenger = co_await probes.telegram();
  if (!self) co_return;
  if (!messenger) {
    messenger = co_await probes.telegram();
    if (!self) co_return;
  }
  const std::optional<std::string> active = parts_.control.activeOutboundId();

  if (alive && messenger) {
    if (active) {
      detach(parts_.vpn.settings().serverLiveness().mark(*active, false), "marking a server alive");
      detach(rememberNetworkTransport(*active), "remembering the network's server");
    }
    parts_.control.resetAutoAttempt();
    detach(returnFromWhitelist(), "leaving the whitelist mode");
    co_return;
  }

  // A tunnel that has only just come up is given time.
  if (connectedAt_ && nowMs() - *connectedAt_ < kConnectGraceMs) co_return;

  const bool whitelist = co_await parts_.control.maybeSwitchToWhitelist();
  if (!self) co_return;
  if (whitelist) {
    showHealSnack(texts()->homeWhitelistSwitch());
    co_return;
  }
  const bool switched = co_await probeAndSwitchAlt();
  if (!self) co_return;
  if (switched) {
    healthFailures_ = 0;
    co_return;
  }
  ++healthFailures_;
  if (healthFailures_ < kFailuresBeforeReconnect) co_return;
  healthFailures_ = 0;
  const bool reconnected =
      co_await parts_.control.reconnectAvoiding(parts_.control.lastAutoId(), groupOfServerId(selectedServer()));
  if (!self) co_return;
  if (reconnected) showHealSnack(texts()->homeNoConnectionTrying());
}

QCoro::Task<bool> HomeCoordinator::probeAndSwitchAlt() {
  const std::vector<std::string> candidates = parts_.control.altProbeIds();
  if (altProbeInFlight_ || candidates.empty()) co_return false;
  altProbeInFlight_ = true;
  QPointer<HomeCoordinator> self(this);
  const ClearOnExit inFlight{self, &altProbeInFlight_};
  std::optional<std::string> working;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const bool works = co_await options_.probes.altWorks(static_cast<int>(i));
    if (!self) co_return false;
    if (works) {
      working = candidates[i];
      break;
    }
  }
  if (!working || !connected()) co_return false;
  const bool switched = co_await parts_.control.switchToServer(*working);
  if (!self) co_return false;
  if (switched) showHealSnack(texts()->homeFoundFaster());
  co_return switched;
}

QCoro::Task<void> HomeCoordinator::rememberNetworkTransport(std::string serverId) {
  // Both live in the container; nothing of the coordinator is used after the
  // first wait.
  VpnFace& host = parts_.vpn.core().vpnPlatformChannel();
  RoutingSettings& routing = parts_.vpn.settings().routingSettings();
  try {
    const std::optional<QString> key = co_await host.getNetworkKey();
    if (!key) co_return;
    co_await routing.setNetworkTransport(key->toStdString(), std::move(serverId));
  } catch (...) {
    // Only a preference for the next automatic choice.
  }
}

void HomeCoordinator::showHealSnack(const QString& text) {
  if (!appState_->inForeground()) return;
  emit message(text);
}

}  // namespace ql
