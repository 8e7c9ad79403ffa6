#pragma once

#include <QCoro/QCoroTask>

namespace ql {

class AccountServices;
class SettingsServices;
class VpnController;

// This installation as a device of the account service, as the home screen
// keeps it: registered once per installation, with the WireGuard
// configuration that may come with the reply imported as the managed
// "Amsterdam Server", and named properly at the service while it only has
// an automatic name. One object per home screen: registration is tried at
// most once by each. A run needs only the services given here, not this
// object: it goes on to its end when the object goes meanwhile (the home
// screen closing).
class DeviceRegistration {
 public:
  DeviceRegistration(AccountServices& accounts, SettingsServices& settings, VpnController& controller)
      : accounts_(accounts), settings_(settings), controller_(controller) {}

  // Registers the active slot's device (AccountServices::registerDevice,
  // with this system's platform word) unless this object tried already or
  // the installation's registration is done; imports a non-blank
  // configuration of the reply (selecting "__auto_foreign__" when nothing
  // is selected), then records the registration as done. Never fails: a
  // failure leaves it not done, for the next home screen to try again.
  QCoro::Task<void> maybeRegisterDevice();

  // Started without waiting (maybeFixLocalDeviceNameTask).
  void maybeFixLocalDeviceName();
  // Renames this device at the service to the name the host's user name
  // gives, when the service holds no name or an automatic one for it and
  // that name is not automatic itself; then the active account is fetched
  // again. A name the user chose is never changed. Never fails.
  QCoro::Task<void> maybeFixLocalDeviceNameTask();

  bool registerAttempted() const { return registerAttempted_; }

 private:
  AccountServices& accounts_;
  SettingsServices& settings_;
  VpnController& controller_;
  bool registerAttempted_ = false;
};

}  // namespace ql
