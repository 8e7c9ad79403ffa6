#pragma once

#include "app/core/network/billing_records.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/async_cell.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql {

// What the account service says about this installation's accounts: the
// account record per slot, the active slot's record, this device's
// registration and the service banner. Built over CoreServices (the
// account service's client, the host's device details) and SettingsServices
// (the slots).
class AccountServices {
 public:
  struct Options {
    // The computer's name for automatic device names; the system's when
    // empty.
    std::function<QString()> computerName;
  };

  AccountServices(CoreServices& core, SettingsServices& settings, Options options);
  ~AccountServices();
  AccountServices(const AccountServices&) = delete;
  AccountServices& operator=(const AccountServices&) = delete;

  // The account record per client identifier; none for the empty
  // identifier and when the service has no account for it (404).
  AsyncFamily<std::string, std::optional<BillingAccount>>& account() { return account_; }
  AsyncCell<std::optional<BillingAccount>>& activeAccount();
  // Marks the active slot's account record stale, so its next reader
  // fetches it again.
  void invalidateActiveAccount();
  // This device's registration for the active slot (it follows the slot);
  // a device the service does not know (404) is registered first.
  AsyncCell<std::optional<BillingDevice>>& deviceStatus();
  AsyncCell<SystemMessage>& systemMessage();
  // The name this device goes by at the service for `clientId`: the user
  // name the host reports (pickDeviceName), else the automatic name. Never
  // fails.
  QCoro::Task<QString> deviceName(std::string clientId);
  // Registers this device for `clientId` (the host's fingerprint, the
  // device name above, secondary unless it is the installation's only,
  // first account; `platform` when given) and stores the device number it
  // gets. The one registration path: the device status runs it on a 404,
  // the home screen's registration once per installation.
  QCoro::Task<BillingDevice> registerDevice(std::string clientId, std::optional<QString> platform = std::nullopt);

 private:
  QCoro::Task<std::optional<BillingAccount>> loadAccount(std::string clientId);
  QCoro::Task<std::optional<BillingAccount>> loadActiveAccount();
  void followAccount(const std::string& clientId);
  QCoro::Task<std::optional<BillingDevice>> loadDeviceStatus();
  QCoro::Task<SystemMessage> loadSystemMessage();

  CoreServices& core_;
  SettingsServices& settings_;
  Options options_;

  AsyncFamily<std::string, std::optional<BillingAccount>> account_;
  std::unique_ptr<AsyncCell<std::optional<BillingAccount>>> activeAccount_;
  // The record the active account follows (while it is in use).
  Subscription accountFollow_;
  std::optional<std::string> accountFollowed_;
  std::unique_ptr<AsyncCell<std::optional<BillingDevice>>> deviceStatus_;
  std::unique_ptr<AsyncCell<SystemMessage>> systemMessage_;
};

}  // namespace ql
