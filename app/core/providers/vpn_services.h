#pragma once

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/host/vpn_state.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/async_cell.h"
#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ql {

// The tunnel as the desktop host reports it: the status stream, the boot
// profile and the busy flags the screens show. Built over CoreServices and
// SettingsServices, which it hands on to its users (the VPN controller takes
// this container and nothing wider).
class VpnServices {
 public:
  VpnServices(CoreServices& core, SettingsServices& settings);
  ~VpnServices();
  VpnServices(const VpnServices&) = delete;
  VpnServices& operator=(const VpnServices&) = delete;

  CoreServices& core() { return core_; }
  SettingsServices& settings() { return settings_; }

  // Loading until the first state arrives; then every state, in order, after
  // the boot profile's owner (if any) has been recorded.
  const Observable<AsyncValue<VpnState>>& vpnStatus();
  // Opens the host's status stream again (its status query included), so a
  // state the old stream missed is published; the current value stays until
  // the reopened stream's first state arrives.
  void refreshVpnStatus();
  AsyncCell<BootVpnProfile>& bootVpn();
  AsyncCell<bool>& alwaysOnEnabled();
  Observable<bool>& bootVpnBusy() { return bootVpnBusy_; }
  Observable<bool>& vpnBusy() { return vpnBusy_; }
  Observable<bool>& vpnStartupAutoconnectPending() { return startupPending_; }
  Observable<bool>& vpnStartupAutoconnectSucceeded() { return startupSucceeded_; }

 private:
  QCoro::Task<void> handleVpnState(VpnState state);

  CoreServices& core_;
  SettingsServices& settings_;

  std::unique_ptr<AsyncCell<BootVpnProfile>> bootVpn_;
  std::unique_ptr<AsyncCell<bool>> alwaysOn_;

  Observable<AsyncValue<VpnState>> vpnStatus_;
  bool vpnStatusListening_ = false;
  OperationQueue vpnStatusQueue_;
  Subscription vpnStatusSubscription_;

  Observable<bool> bootVpnBusy_{false};
  Observable<bool> vpnBusy_{false};
  Observable<bool> startupPending_{false};
  Observable<bool> startupSucceeded_{false};
};

}  // namespace ql
