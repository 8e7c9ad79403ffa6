#pragma once

#include "app/core/host/host_channel.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/network/billing_api_settings.h"
#include "app/core/network/billing_records.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_notifiers.h"
#include "app/core/state/async_cell.h"
#include "app/core/state/async_value.h"
#include "app/core/state/clock.h"
#include "app/core/state/error_log.h"
#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"
#include "app/core/update/update_info.h"
#include "app/core/update/update_recheck_service.h"
#include "app/core/update/update_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class AppLocaleNotifier;
class AppSettings;
class BillingApiService;
class BillingTransportState;
class PrefsStore;
class RoutingRepository;
class RoutingSettings;
class SecureStore;
class ServerRepository;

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
};

// The application's one state container: every shared service and every
// value several screens show is a named holder here. Created by start-up,
// passed by reference, never global; tests make a fresh one each.
//
// Holder kinds:
//  - service: one object made on first use, kept for the container's life;
//  - settable: an Observable anyone may set;
//  - asynchronous: an AsyncCell (loading, then value or failure), marked
//    stale to recompute; some drop their value when nobody watches;
//  - stream: an Observable fed by a host stream;
//  - notifier: a settings holder whose operations write, wait, publish.
// Holders that depend on the active slot recompute when it changes.
//
// All holders live on the event loop's thread.
class AppContainer {
 public:
  explicit AppContainer(AppContainerOptions options);
  ~AppContainer();
  AppContainer(const AppContainer&) = delete;
  AppContainer& operator=(const AppContainer&) = delete;

  // ---- Service holders ----
  // Throws std::logic_error when the container was made without preferences.
  PrefsStore& sharedPreferences();
  RoutingRepository& routingRepository();
  RoutingSettings& routingSettings();
  AppSettings& appSettings();
  ServerRepository& serverRepository();
  BillingApiService& billingApiService();
  VpnPlatformChannel& vpnPlatformChannel();
  UpdateRecheckService& updateRecheck();
  AppBackHandlerSlot& appBackHandler() { return backHandler_; }
  ErrorLog& errorLog() { return *errors_; }
  // The same log as the notes seam of background file work.
  std::shared_ptr<ErrorLog> errorLogHandle() { return errors_; }
  UpdateService& updateService();
  // Runs a task nobody waits for; its failure goes to the error log.
  void runDetached(QCoro::Task<void> task, std::string what);

  // ---- Active account slot ----
  // The active slot's client identifier, first read from the store.
  Observable<std::string>& activeSlotId();
  // Reads the active slot from the store again and publishes it if it
  // changed (after the store switched slots).
  void refreshActiveSlotId();
  // Marks the active slot's account record stale, so its next reader
  // fetches it again.
  void invalidateActiveAccount();

  // ---- Account, device, banner, update ----
  // The account record per client identifier; none for the empty
  // identifier and when the service has no account for it (404).
  AsyncFamily<std::string, std::optional<BillingAccount>>& account() { return account_; }
  AsyncCell<std::optional<BillingAccount>>& activeAccount();
  // This device's registration; a device the service does not know (404)
  // is registered first.
  AsyncCell<std::optional<BillingDevice>>& deviceStatus();
  AsyncCell<SystemMessage>& systemMessage();
  AsyncCell<UpdateCheck>& updateCheck();

  // ---- VPN state and boot profile ----
  // Loading until the first state arrives; then every state, in order, after
  // the boot profile's owner (if any) has been recorded.
  const Observable<AsyncValue<VpnState>>& vpnStatus();
  AsyncCell<BootVpnProfile>& bootVpn();
  AsyncCell<bool>& alwaysOnEnabled();
  Observable<bool>& bootVpnBusy() { return bootVpnBusy_; }
  Observable<bool>& vpnBusy() { return vpnBusy_; }
  Observable<bool>& vpnStartupAutoconnectPending() { return startupPending_; }
  Observable<bool>& vpnStartupAutoconnectSucceeded() { return startupSucceeded_; }

  // ---- File browser ----
  // Initially the stored "fb_show_hidden".
  Observable<bool>& showHiddenFiles();
  // Stores the choice, waits, then publishes it.
  QCoro::Task<void> setShowHiddenFiles(bool show);

  // ---- Routing and settings holders ----
  DefaultServerNotifier& defaultServerId();
  RoutingRulesNotifier& routingRules();
  RuRouteTargetNotifier& ruRouteTarget();
  RuDomainsNotifier& ruDomains();
  SettingNotifier<bool>& ruWideDomains() { return holder(settings::kRuWideDomains); }
  ForceTunnelNotifier& forceTunnel();
  AdBlockModeNotifier& adBlockMode();
  // Stored and shown only; starting the VPN does not use it.
  SettingNotifier<bool>& killSwitch() { return holder(settings::kKillSwitch); }
  ManagedServerIdsNotifier& managedServerIds();
  RuServerIdsNotifier& ruServerIds();
  NonForeignServerIdsNotifier& nonForeignServerIds();
  WhitelistServerIdsNotifier& whitelistServerIds();
  ProxyServerIdsNotifier& proxyServerIds();
  ServerGroupsNotifier& serverGroups();
  AutoConnectOnLaunchNotifier& autoConnectOnLaunch();
  SettingNotifier<bool>& remoteAccessAutoStart() { return holder(settings::kRemoteAccessAutostart); }
  // Stored, then told to the host.
  SettingNotifier<bool>& launchOnBoot() {
    return holder(settings::kLaunchOnBoot, [this](bool on) { return vpnPlatformChannel().setLaunchOnBoot(on); });
  }
  SettingNotifier<bool>& launchMinimized() {
    return holder(settings::kLaunchMinimized, [this](bool on) { return vpnPlatformChannel().setLaunchMinimized(on); });
  }
  SettingNotifier<bool>& showNotification() {
    return holder(settings::kShowNotification,
                  [this](bool on) { return vpnPlatformChannel().setShowNotification(on); });
  }
  AppThemeModeNotifier& appThemeMode();
  // The language choice (`appLocaleProvider`); the root view shows
  // AppLocales::inForce of it and feeds it the active account's "ui_locale".
  AppLocaleNotifier& appLocale();

  // Rewrites the per-application rules of the Russian programs for the
  // current Russian target and the known servers, then rebuilds the rules
  // holder. `uidFor` gives user ids of programs that have one.
  QCoro::Task<void> reconcileRuAppRules(std::map<std::string, std::int64_t> uidFor = {});

 private:
  // The holder of a declared setting, made on first use (with `tellHost`
  // the first caller gives); a per-account one follows the active slot.
  template <typename T>
  SettingNotifier<T>& holder(const Setting<T>& setting, typename SettingNotifier<T>::Write tellHost = {}) {
    std::shared_ptr<void>& slot = holders_[setting.key];
    if (!slot) {
      auto made = std::make_shared<SettingNotifier<T>>(routingRepository(), setting, std::move(tellHost));
      if (setting.scope == Scope::account) made->dependOn(activeSlotId());
      slot = made;
    }
    return *static_cast<SettingNotifier<T>*>(slot.get());
  }

  QCoro::Task<std::optional<BillingAccount>> loadAccount(std::string clientId);
  QCoro::Task<std::optional<BillingAccount>> loadActiveAccount();
  void followAccount(const std::string& clientId);
  QCoro::Task<std::optional<BillingDevice>> loadDeviceStatus();
  QCoro::Task<BillingDevice> registerDevice(std::string clientId);
  QCoro::Task<SystemMessage> loadSystemMessage();
  QCoro::Task<UpdateCheck> loadUpdateCheck();
  QCoro::Task<void> recheckUpdate();
  QCoro::Task<void> handleVpnState(VpnState state);
  QCoro::Task<void> storeShowHidden(bool show);
  QCoro::Task<void> installInBackground(UpdateInfo info);

  AppContainerOptions options_;
  std::shared_ptr<ErrorLog> errors_ = std::make_shared<ErrorLog>();
  AppBackHandlerSlot backHandler_;

  std::unique_ptr<RoutingRepository> routingRepository_;
  std::unique_ptr<RoutingSettings> routingSettings_;
  std::unique_ptr<AppSettings> appSettings_;
  std::unique_ptr<ServerRepository> serverRepository_;
  std::unique_ptr<BillingApiService> billing_;
  std::unique_ptr<VpnPlatformChannel> channel_;
  std::unique_ptr<UpdateRecheckService> recheck_;
  std::unique_ptr<HttpUpdateService> ownUpdates_;

  std::unique_ptr<Observable<std::string>> activeSlotId_;
  AsyncFamily<std::string, std::optional<BillingAccount>> account_;
  std::unique_ptr<AsyncCell<std::optional<BillingAccount>>> activeAccount_;
  // The record the active account follows (while it is in use).
  Subscription accountFollow_;
  std::optional<std::string> accountFollowed_;
  std::unique_ptr<AsyncCell<std::optional<BillingDevice>>> deviceStatus_;
  std::unique_ptr<AsyncCell<SystemMessage>> systemMessage_;
  std::unique_ptr<AsyncCell<UpdateCheck>> updateCheck_;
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
  std::unique_ptr<Observable<bool>> showHidden_;
  OperationQueue showHiddenQueue_;

  std::unique_ptr<DefaultServerNotifier> defaultServer_;
  std::unique_ptr<RoutingRulesNotifier> routingRules_;
  std::unique_ptr<RuRouteTargetNotifier> ruRouteTarget_;
  std::unique_ptr<RuDomainsNotifier> ruDomains_;
  std::unique_ptr<ForceTunnelNotifier> forceTunnel_;
  std::unique_ptr<AdBlockModeNotifier> adBlockMode_;
  std::unique_ptr<ManagedServerIdsNotifier> managedServerIds_;
  std::unique_ptr<RuServerIdsNotifier> ruServerIds_;
  std::unique_ptr<NonForeignServerIdsNotifier> nonForeignServerIds_;
  std::unique_ptr<WhitelistServerIdsNotifier> whitelistServerIds_;
  std::unique_ptr<ProxyServerIdsNotifier> proxyServerIds_;
  std::unique_ptr<ServerGroupsNotifier> serverGroups_;
  std::unique_ptr<AutoConnectOnLaunchNotifier> autoConnect_;
  // The holders of declared settings by key (each a SettingNotifier).
  std::map<std::string_view, std::shared_ptr<void>> holders_;
  std::unique_ptr<AppThemeModeNotifier> appThemeMode_;
  std::unique_ptr<AppLocaleNotifier> appLocale_;
};

}  // namespace ql
