#include "app/core/account_sync/device_registration.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/device_name.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/vpn_control/vpn_controller.h"

#include <optional>
#include <string>

namespace ql {

namespace {

// The runs hold the session's services, never the object that started
// them: a home screen that goes while a run waits on the service lets it
// end.

QCoro::Task<void> registerOnce(AccountServices& accounts, SettingsServices& settings, VpnController& controller) {
  const std::string clientId = AccountSlots(settings.settingsStore()).getOrCreateClientId();
  const BillingDevice device = co_await accounts.registerDevice(clientId, QString::fromLatin1(kAccountPlatformWord));
  if (device.config && !device.config->trimmed().isEmpty()) {
    co_await controller.importDeviceConfig(device.config->toStdString(), std::string(kAutoForeign));
  }
  co_await settings.routingSettings().setAmsterdamProvisioned();
}

QCoro::Task<void> registerUnlessDone(AccountServices& accounts, SettingsServices& settings, VpnController& controller) {
  if (settings.routingSettings().getAmsterdamProvisioned()) co_return;
  try {
    co_await registerOnce(accounts, settings, controller);
  } catch (...) {
    // Not recorded as done: the next home screen tries again.
  }
}

QCoro::Task<void> fixName(AccountServices& accounts, SettingsServices& settings) {
  const std::optional<BillingAccount> account = co_await accounts.activeAccount().read();
  if (!account) co_return;
  std::optional<BillingAccountDevice> device;
  for (const BillingAccountDevice& d : account->devices) {
    if (d.isCurrent) {
      device = d;
      break;
    }
  }
  if (!device) co_return;
  const QString current = device->name.value_or(QString()).trimmed();
  // A name the user chose stays.
  if (!current.isEmpty() && !isAutoDeviceName(current)) co_return;
  const std::string clientId = AccountSlots(settings.settingsStore()).getOrCreateClientId();
  const QString wanted = co_await accounts.deviceName(clientId);
  if (isAutoDeviceName(wanted) || wanted == current) co_return;
  (void)co_await settings.core().billingApiService().renameDevice(QString::fromStdString(clientId), device->deviceId,
                                                                  wanted);
  accounts.invalidateActiveAccount();
}

QCoro::Task<void> fixNameQuietly(AccountServices& accounts, SettingsServices& settings) {
  try {
    co_await fixName(accounts, settings);
  } catch (...) {
    // Best effort: the next home screen tries again.
  }
}

QCoro::Task<void> nothing() { co_return; }

}  // namespace

QCoro::Task<void> DeviceRegistration::maybeRegisterDevice() {
  if (registerAttempted_) return nothing();
  registerAttempted_ = true;
  return registerUnlessDone(accounts_, settings_, controller_);
}

void DeviceRegistration::maybeFixLocalDeviceName() {
  settings_.core().runDetached(fixNameQuietly(accounts_, settings_), "naming this device at the account service");
}

QCoro::Task<void> DeviceRegistration::maybeFixLocalDeviceNameTask() { return fixNameQuietly(accounts_, settings_); }

}  // namespace ql
