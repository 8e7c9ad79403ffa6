#pragma once

#include "app/core/providers/core_services.h"
#include "app/core/settings/floating_button_notifier.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_notifiers.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ql {

class AppLocaleNotifier;
class AppSettings;
class PrefsStore;
class SettingsStore;
class RoutingSettings;
class SecureStore;
class ServerLivenessNotifier;
class ServerRepository;
class ServersNotifier;

// The stored state: the preferences, the settings store with its accessors,
// the server list, the active account slot and every settings holder. Built
// over CoreServices (the host for the switches it must know, the account
// service for the language choice).
//
// A holder of a plain declared setting is one line:
//
//   SettingNotifier<bool>& killSwitch() { return holder(settings::kKillSwitch); }
class SettingsServices {
 public:
  struct Options {
    PrefsStore* prefs = nullptr;  // required before any settings holder is read
    SecureStore* secure = nullptr;
    std::function<std::string()> newUuid;  // the system generator when empty
  };

  SettingsServices(CoreServices& core, Options options);
  ~SettingsServices();
  SettingsServices(const SettingsServices&) = delete;
  SettingsServices& operator=(const SettingsServices&) = delete;

  CoreServices& core() { return core_; }

  // ---- Stores ----
  // Throw std::logic_error when made without the preferences (or the secure
  // store).
  PrefsStore& sharedPreferences();
  SettingsStore& settingsStore();
  RoutingSettings& routingSettings();
  AppSettings& appSettings();
  ServerRepository& serverRepository();

  // ---- Server list and liveness ----
  // The holders the screens watch, and the only way the application changes
  // the server list and the dead marks. The list's holder is loading until
  // its `build()` or its first change; the dead set is read when it is made.
  ServersNotifier& servers();
  ServerLivenessNotifier& serverLiveness();

  // ---- Active account slot ----
  // The active slot's client identifier, first read from the store.
  Observable<std::string>& activeSlotId();
  // Reads the active slot from the store again and publishes it if it
  // changed (after the store switched slots).
  void refreshActiveSlotId();

  // ---- Holders of plain settings ----
  SettingNotifier<bool>& ruWideDomains() { return holder(settings::kRuWideDomains); }
  // Stored and shown only; starting the VPN does not use it.
  SettingNotifier<bool>& killSwitch() { return holder(settings::kKillSwitch); }
  SettingNotifier<bool>& remoteAccessAutoStart() { return holder(settings::kRemoteAccessAutostart); }
  // Stored, then told to the host.
  SettingNotifier<bool>& launchOnBoot() {
    return holder(settings::kLaunchOnBoot, [this](bool on) { return host().setLaunchOnBoot(on); });
  }
  SettingNotifier<bool>& launchMinimized() {
    return holder(settings::kLaunchMinimized, [this](bool on) { return host().setLaunchMinimized(on); });
  }
  SettingNotifier<bool>& showNotification() {
    return holder(settings::kShowNotification, [this](bool on) { return host().setShowNotification(on); });
  }

  // ---- Own servers this computer connects to ----
  // Machine-wide. The own servers' route operations write them through the
  // own servers' repository and rebuild the holder of each key they change.
  // The ids of saved servers marked as the user's own.
  SettingNotifier<StringList>& myServerIds() { return holder(settings::kSelfServerMyServerIds); }
  // The own server through which the home LAN is reached.
  SettingNotifier<settings::OptionalText>& homeRouteServerId() { return holder(settings::kSelfServerHomeRoute); }
  // The own servers used as internet exits, in the order they were enabled.
  SettingNotifier<StringList>& internetRouteServerIds() { return holder(settings::kSelfServerInternetRouteIds); }
  // "id=subnet" and "id=address:port" entries (IdValueEntries).
  SettingNotifier<StringList>& homeLanSubnets() { return holder(settings::kSelfServerLanSubnets); }
  SettingNotifier<StringList>& homeLanProbes() { return holder(settings::kSelfServerLanProbes); }

  // ---- Holders with rules of their own ----
  DefaultServerNotifier& defaultServerId();
  RoutingRulesNotifier& routingRules();
  RuRouteTargetNotifier& ruRouteTarget();
  RuDomainsNotifier& ruDomains();
  ForceTunnelNotifier& forceTunnel();
  AdBlockModeNotifier& adBlockMode();
  ManagedServerIdsNotifier& managedServerIds();
  RuServerIdsNotifier& ruServerIds();
  NonForeignServerIdsNotifier& nonForeignServerIds();
  WhitelistServerIdsNotifier& whitelistServerIds();
  ProxyServerIdsNotifier& proxyServerIds();
  ServerGroupsNotifier& serverGroups();
  AutoConnectOnLaunchNotifier& autoConnectOnLaunch();
  AppThemeModeNotifier& appThemeMode();
  // The language choice (`appLocaleProvider`); the root view shows
  // AppLocales::inForce of it and feeds it the active account's "ui_locale".
  AppLocaleNotifier& appLocale();

  // ---- Floating buttons ----
  // The seven per-slot switches of the host's floating buttons; a change
  // stores the active slot's flag, publishes it, then sends the host the
  // kind's configuration for every slot ("setFloatingOverlay",
  // "setFolderLauncherOverlay", "setScreenshotOverlay", ...).
  FloatingButtonNotifier& floatingButtonHolder(FloatingButtonKind kind);
  FloatingButtonNotifier& floatingButton() { return floatingButtonHolder(FloatingButtonKind::vpn); }
  FloatingButtonNotifier& remoteFloatingButton() { return floatingButtonHolder(FloatingButtonKind::remote); }
  FloatingButtonNotifier& screenshotButton() { return floatingButtonHolder(FloatingButtonKind::screenshot); }
  FloatingButtonNotifier& photoButton() { return floatingButtonHolder(FloatingButtonKind::photo); }
  FloatingButtonNotifier& notesButton() { return floatingButtonHolder(FloatingButtonKind::notes); }
  FloatingButtonNotifier& voiceButton() { return floatingButtonHolder(FloatingButtonKind::voice); }
  FloatingButtonNotifier& textNoteButton() { return floatingButtonHolder(FloatingButtonKind::textNote); }
  // The host's configuration of one kind for every slot: the kind's target
  // list, "enabled" when it is not empty (the VPN button only while the
  // buttons' place allows floating buttons), the number of slots and, for
  // the capture buttons, the hint in the language outside the views.
  QCoro::Task<void> applyFloatingOverlay(FloatingButtonKind kind);

  // Rewrites the per-application rules of the Russian programs for the
  // current Russian target and the known servers, then rebuilds the rules
  // holder. `uidFor` gives user ids of programs that have one.
  QCoro::Task<void> reconcileRuAppRules(std::map<std::string, std::int64_t> uidFor = {});

 private:
  VpnPlatformChannel& host() { return core_.vpnPlatformChannel(); }

  // The holder of a declared setting, made on first use (with the `tellHost`
  // of that first call); a per-account one follows the active slot.
  template <typename T>
  SettingNotifier<T>& holder(const Setting<T>& setting, typename SettingNotifier<T>::Write tellHost = {}) {
    std::shared_ptr<void>& slot = holders_[setting.key];
    if (!slot) {
      auto made = std::make_shared<SettingNotifier<T>>(settingsStore(), setting, std::move(tellHost));
      if (setting.scope == Scope::account) made->dependOn(activeSlotId());
      slot = made;
    }
    return *static_cast<SettingNotifier<T>*>(slot.get());
  }

  CoreServices& core_;
  Options options_;

  std::unique_ptr<SettingsStore> settingsStore_;
  std::unique_ptr<RoutingSettings> routingSettings_;
  std::unique_ptr<AppSettings> appSettings_;
  std::unique_ptr<ServerRepository> serverRepository_;
  std::unique_ptr<ServersNotifier> servers_;
  std::unique_ptr<ServerLivenessNotifier> serverLiveness_;
  std::unique_ptr<Observable<std::string>> activeSlotId_;

  // The holders of declared settings by key (each a SettingNotifier).
  std::map<std::string_view, std::shared_ptr<void>> holders_;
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
  std::unique_ptr<AppThemeModeNotifier> appThemeMode_;
  std::unique_ptr<AppLocaleNotifier> appLocale_;
  std::array<std::unique_ptr<FloatingButtonNotifier>, kFloatingButtonKinds.size()> floatingButtons_;
};

}  // namespace ql
