#include "app/core/providers/vpn_services.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/settings_store.h"

namespace ql {

VpnServices::VpnServices(CoreServices& core, SettingsServices& settings) : core_(core), settings_(settings) {}

VpnServices::~VpnServices() { vpnStatusSubscription_.reset(); }

const Observable<AsyncValue<VpnState>>& VpnServices::vpnStatus() {
  if (!vpnStatusListening_) {
    vpnStatusListening_ = true;
    vpnStatusSubscription_ = core_.vpnPlatformChannel().statusStream([this](VpnState state) {
      // One state at a time, in arrival order.
      core_.runDetached(vpnStatusQueue_.run([this, state]() { return handleVpnState(state); }), "VPN status");
    });
  }
  return vpnStatus_;
}

void VpnServices::refreshVpnStatus() {
  vpnStatusSubscription_.reset();
  vpnStatusListening_ = false;
  vpnStatus();
}

QCoro::Task<void> VpnServices::handleVpnState(VpnState state) {
  if (state == VpnState::connected || state == VpnState::connecting) {
    // When the boot profile keeps the tunnel up for an account, that
    // account owns it. Failures only mean the owner stays as it was.
    try {
      const BootVpnProfile profile = co_await core_.vpnPlatformChannel().getBootVpn();
      if (profile.enabled && profile.ownerSlot) {
        co_await AccountSlots(settings_.settingsStore()).setVpnOwnerSlot(profile.ownerSlot->toStdString());
      }
    } catch (...) {
      // The owner stays as it was (see above).
    }
  }
  vpnStatus_.set(AsyncValue<VpnState>::ready(state));
}

AsyncCell<BootVpnProfile>& VpnServices::bootVpn() {
  if (!bootVpn_) {
    bootVpn_ = std::make_unique<AsyncCell<BootVpnProfile>>([this] { return core_.vpnPlatformChannel().getBootVpn(); });
  }
  return *bootVpn_;
}

AsyncCell<bool>& VpnServices::alwaysOnEnabled() {
  if (!alwaysOn_) {
    alwaysOn_ = std::make_unique<AsyncCell<bool>>([]() -> QCoro::Task<bool> { co_return true; });
  }
  return *alwaysOn_;
}

}  // namespace ql
