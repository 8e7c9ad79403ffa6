#include "app/core/account_sync/device_registration.h"

#include "app/core/network/billing_api_service.h"
#include "app/core/network/device_name.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/vpn_control/vpn_controller.h"

#include <optional>
#include <string>

namespace ql {

QCoro::Task<void> DeviceRegistration::maybeRegisterDevice() {
  if (registerAttempted_) co_return;
  registerAttempted_ = true;
  if (settings_.routingSettings().getAmsterdamProvisioned()) co_return;
  try {
    co_await registerOnce();
  } catch (...) {
    // Not recorded as done: the next home screen tries again.
  }
}

QCoro::Task<void> DeviceRegistration::registerOnce() {
  const std::string clientId = settings_.routingRepository().getOrCreateClientId();
  const BillingDevice device = co_await accounts_.registerDevice(clientId, QString::fromLatin1(kAccountPlatformWord));
  if (device.config && !device.config->trimmed().isEmpty()) {
    co_await controller_.importDeviceConfig(device.config->toStdString(), std::string(kAutoForeign));
  }
  co_await settings_.routingSettings().setAmsterdamProvisioned();
}

void DeviceRegistration::maybeFixLocalDeviceName() {
  settings_.core().runDetached(maybeFixLocalDeviceNameTask(), "naming this device at the account service");
}

QCoro::Task<void> DeviceRegistration::maybeFixLocalDeviceNameTask() {
  try {
    co_await fixName();
  } catch (...) {
    // Best effort: the next home screen tries again.
  }
}

QCoro::Task<void> DeviceRegistration::fixName() {
  const std::optional<BillingAccount> account = co_await accounts_.activeAccount().read();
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
  const std::string clientId = settings_.routingRepository().getOrCreateClientId();
  const QString wanted = co_await accounts_.deviceName(clientId);
  if (isAutoDeviceName(wanted) || wanted == current) co_return;
  (void)co_await settings_.core().billingApiService().renameDevice(QString::fromStdString(clientId), device->deviceId,
                                                                   wanted);
  accounts_.invalidateActiveAccount();
}

}  // namespace ql
