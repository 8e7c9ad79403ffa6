#pragma once

#include "app/core/host/host_channel.h"
#include "app/core/network/billing_api_settings.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/providers/update_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/state/clock.h"
#include "app/core/state/timer_source.h"
#include "app/core/update/update_info.h"
#include "app/core/update/update_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace ql {

class BillingTransportState;
class PrefsStore;
class SecureStore;

// The shell's Back hook: the folder browser puts its handler here; the shell
// calls it first and stops when it returns true.
struct AppBackHandlerSlot {
  std::function<bool()> handler;
};

// What the container is built from. Start-up opens the preferences and the
// secure store and passes them in; tests pass temporary ones and the fake
// host. Everything else has a product default.
struct AppContainerOptions {
  PrefsStore* prefs = nullptr;  // required before any settings holder is read
  SecureStore* secure = nullptr;
  HostChannel* host = nullptr;               // "quilvpn/vpn"
  HostEventChannel* statusEvents = nullptr;  // "quilvpn/vpn_status"
  HostCallReceiver* hostCalls = nullptr;     // "quilvpn/tray" (the host calls)
  HostCalls* hostCallTable = nullptr;        // start-up's table of them, instead
  // The run's error log; the container makes its own when empty.
  std::shared_ptr<ErrorLog> errorLog;
  BillingApiSettings billing;
  // The account client's base choice and shared reads; the process-wide one
  // when empty.
  std::shared_ptr<BillingTransportState> billingState;
  // Where the manifests and installers are fetched from.
  UpdateSettings updateSettings;
  // The update manifest reader; by default one over `updateSettings`.
  UpdateService* updates = nullptr;
  // Downloads the release and hands it to the host (applyUpdate). Started in
  // the background by the update check; by default applyWindowsUpdate, whose
  // error text goes to the error log.
  std::function<QCoro::Task<void>(VpnPlatformChannel&, UpdateInfo)> installUpdate;
  Clock* clock = nullptr;                // the system clock when empty
  TimerSource* timers = nullptr;         // Qt timers when empty
  std::function<std::string()> newUuid;  // the system generator when empty
  // The computer's name for automatic device names; the system's when empty.
  std::function<QString()> computerName;
  // The file servers' doubles and seams (network interfaces, support folder).
  FileSharingOptions files;
};

// The application's one state container, made of feature containers, each
// built from the lower ones it names:
//
//   core        error log, host channel, account service client, clock, timers
//   settings    (core) preferences, settings store, server list, active slot, settings holders
//   accounts    (core, settings) account records, device registration, service banner
//   vpn         (core, settings) tunnel status, boot profile, busy flags
//   updates     (core, settings) update check, re-check, unattended install
//   files       (core, settings, accounts) every slot's file server, the slot
//               autostart, the file browser's shared switches
//
// A consumer takes the narrowest container it needs (the VPN controller
// takes VpnServices). Created by start-up, passed by reference, never
// global; tests make a fresh one each. Holders are made on first use; those
// that depend on the active slot recompute when it changes. All of it lives
// on the event loop's thread.
class AppContainer {
 public:
  explicit AppContainer(AppContainerOptions options);
  ~AppContainer();
  AppContainer(const AppContainer&) = delete;
  AppContainer& operator=(const AppContainer&) = delete;

  CoreServices& core() { return core_; }
  SettingsServices& settings() { return settings_; }
  AccountServices& accounts() { return accounts_; }
  VpnServices& vpn() { return vpn_; }
  UpdateServices& updates() { return updates_; }
  FileSharingServices& files() { return files_; }
  AppBackHandlerSlot& appBackHandler() { return backHandler_; }

 private:
  CoreServices core_;
  SettingsServices settings_;
  AccountServices accounts_;
  VpnServices vpn_;
  UpdateServices updates_;
  FileSharingServices files_;
  AppBackHandlerSlot backHandler_;
};

}  // namespace ql
