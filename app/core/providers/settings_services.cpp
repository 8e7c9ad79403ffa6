/*
 * Builds the stored-settings objects on first request and keeps each one, so callers share a
 * single instance. Construction runs down a chain: a holder asks for its accessor, the accessor
 * for the settings store, and the store for the preferences and secure store given in the options.
 * Holders of per-account values are also tied to the active slot's observable. Two coroutines work
 * on top of these: one turns the stored floating-button settings into a request for the host, the
 * other rewrites routing rules from the server list and the current target.
 */
#include "app/core/providers/settings_services.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/host/messenger_host.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/providers/lazy.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/storage/servers_notifier.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"

#include <stdexcept>
#include <unordered_set>

namespace ql {

// Keeps `core` by reference, so it must outlive this object. No store is built here, so missing
// stores are noticed only when something asks for them.
SettingsServices::SettingsServices(CoreServices& core, Options options) : core_(core), options_(std::move(options)) {}

// Defined here because the header only forward-declares several types held by unique_ptr. Members
// are destroyed in reverse order of declaration, so the holders go before the accessors and stores
// they were built on.
SettingsServices::~SettingsServices() = default;

// ---- Stores ----

PrefsStore& SettingsServices::sharedPreferences() {
  if (!options_.prefs) throw std::logic_error("the state container was made without a preferences store");
  return *options_.prefs;
}

SettingsStore& SettingsServices::settingsStore() {
  if (!settingsStore_) {
    // Either missing store throws before `settingsStore_` is assigned, so it stays null and the
    // next call tries again.
    if (!options_.secure) throw std::logic_error("the state container was made without a secure store");
    settingsStore_ =
        std::make_unique<SettingsStore>(sharedPreferences(), *options_.secure, core_.clock(), options_.newUuid);
  }
  return *settingsStore_;
}

// The argument is evaluated on each call, so the settings store exists before the accessor is
// made, and a container without stores throws here as well.
RoutingSettings& SettingsServices::routingSettings() { return lazy(routingSettings_, settingsStore()); }

AppSettings& SettingsServices::appSettings() { return lazy(appSettings_, settingsStore()); }

ServerRepository& SettingsServices::serverRepository() {
  // Built straight on the preferences and the secure store, so it does not need the settings store
  // to exist.
  if (!serverRepository_) {
    if (!options_.secure) throw std::logic_error("the state container was made without a secure store");
    serverRepository_ = std::make_unique<ServerRepository>(sharedPreferences(), *options_.secure);
  }
  return *serverRepository_;
}

// ---- Server list and liveness ----

ServersNotifier& SettingsServices::servers() { return lazy(servers_, serverRepository()); }

ServerLivenessNotifier& SettingsServices::serverLiveness() { return lazy(serverLiveness_, settingsStore()); }

// ---- Active slot ----

Observable<std::string>& SettingsServices::activeSlotId() {
  // Later calls return the kept observable without reading the store, so a slot switched in the
  // store shows up only after refreshActiveSlotId().
  if (!activeSlotId_)
    activeSlotId_ = std::make_unique<Observable<std::string>>(AccountSlots(settingsStore()).getOrCreateClientId());
  return *activeSlotId_;
}

void SettingsServices::refreshActiveSlotId() {
  auto& slot = activeSlotId();
  std::string id = AccountSlots(settingsStore()).getOrCreateClientId();
  // Compared first, so an unchanged slot is not published again. On first use the line above has
  // just read the same store, so normally nothing is published.
  if (id != slot.get()) slot.set(std::move(id));
}

// ---- Holders ----

DefaultServerNotifier& SettingsServices::defaultServerId() { return lazy(defaultServer_, routingSettings()); }
RoutingRulesNotifier& SettingsServices::routingRules() { return lazy(routingRules_, routingSettings()); }

RuRouteTargetNotifier& SettingsServices::ruRouteTarget() {
  // The closure runs the reconciliation with the default empty `uidFor`. It captures this
  // container, which owns the holder and so outlives it.
  if (!ruRouteTarget_) {
    ruRouteTarget_ =
        std::make_unique<RuRouteTargetNotifier>(routingSettings(), [this] { return reconcileRuAppRules(); });
  }
  return *ruRouteTarget_;
}

RuDomainsNotifier& SettingsServices::ruDomains() { return lazy(ruDomains_, routingSettings()); }
ForceTunnelNotifier& SettingsServices::forceTunnel() { return lazy(forceTunnel_, routingSettings()); }
AdBlockModeNotifier& SettingsServices::adBlockMode() { return lazy(adBlockMode_, routingSettings()); }
ManagedServerIdsNotifier& SettingsServices::managedServerIds() { return lazy(managedServerIds_, routingSettings()); }
RuServerIdsNotifier& SettingsServices::ruServerIds() { return lazy(ruServerIds_, routingSettings()); }
NonForeignServerIdsNotifier& SettingsServices::nonForeignServerIds() {
  return lazy(nonForeignServerIds_, routingSettings());
}
WhitelistServerIdsNotifier& SettingsServices::whitelistServerIds() {
  return lazy(whitelistServerIds_, routingSettings());
}
ProxyServerIdsNotifier& SettingsServices::proxyServerIds() { return lazy(proxyServerIds_, routingSettings()); }
ServerGroupsNotifier& SettingsServices::serverGroups() { return lazy(serverGroups_, routingSettings()); }

AutoConnectOnLaunchNotifier& SettingsServices::autoConnectOnLaunch() {
  // Written out instead of using lazy() because the tie to the active slot must be made once,
  // together with the holder.
  if (!autoConnect_) {
    autoConnect_ = std::make_unique<AutoConnectOnLaunchNotifier>(settingsStore());
    autoConnect_->dependOn(activeSlotId());
  }
  return *autoConnect_;
}

AppThemeModeNotifier& SettingsServices::appThemeMode() { return lazy(appThemeMode_, appSettings()); }

AppLocaleNotifier& SettingsServices::appLocale() {
  return lazy(appLocale_, settingsStore(), core_.billingApiService());
}

// ---- Floating buttons ----

FloatingButtonNotifier& SettingsServices::floatingButtonHolder(FloatingButtonKind kind) {
  // at() throws std::out_of_range for a kind beyond the array, instead of touching memory past its
  // end.
  auto& slot = floatingButtons_.at(static_cast<std::size_t>(kind));
  if (!slot) {
    // The closure holds only the container's address and the kind.
    slot = std::make_unique<FloatingButtonNotifier>(settingsStore(), kind,
                                                    [this, kind] { return applyFloatingOverlay(kind); });
    slot->dependOn(activeSlotId());
  }
  return *slot;
}

namespace {

template <typename Record>
QVariantList variantList(const std::vector<Record>& records) {
  QVariantList out;
  for (const Record& r : records) out.push_back(fromChannelValue(r.toChannel()));
  return out;
}

}  // namespace

// Reads the stored settings rather than taking a new value, so a changed flag must be stored
// before this runs. Targets, count and hint are gathered before the first co_await, so a request
// reflects one uninterrupted read.
QCoro::Task<void> SettingsServices::applyFloatingOverlay(FloatingButtonKind kind) {
  FloatingButtonSettings buttons(settingsStore());
  TrayFace& tray = host();
  const std::int64_t accounts = AccountSlots(settingsStore()).accountCount();

  if (kind == FloatingButtonKind::vpn) {
    // When floating buttons are not allowed, the stored slots are treated as none. The request
    // then keeps its default state, the same as when no slot has the button on.
    const auto targets = buttons.floatingButtonsAllowed() ? buttons.vpnFloatingSlots() : std::vector<VpnFloatingSlot>{};
    OverlayRequest request;
    if (!targets.empty()) request = OverlayRequest{true, variantList(targets), accounts, {}};
    co_await tray.setOverlay(OverlayKind::floating, std::move(request));
    co_return;
  }
  if (kind == FloatingButtonKind::remote) {
    // Unlike the VPN button, this kind does not ask floatingButtonsAllowed(), and it goes to the
    // host as the folder launcher.
    const auto targets = buttons.remoteFloatingSlots();
    OverlayRequest request;
    if (!targets.empty()) request = OverlayRequest{true, variantList(targets), accounts, {}};
    co_await tray.setOverlay(OverlayKind::folderLauncher, std::move(request));
    co_return;
  }

  std::vector<ToolTarget> targets;
  // A pointer to the catalogue's method, because the language is looked up only once there is
  // something to show. For photo, the call further down becomes photoButtonHint() on the chosen
  // catalogue.
  QString (AppLocalizations::*hint)() const = nullptr;
  OverlayKind overlay = OverlayKind::textNote;
  switch (kind) {
    case FloatingButtonKind::screenshot:
      targets = buttons.screenshotTargetsByAccount();
      hint = &AppLocalizations::screenshotButtonHint;
      overlay = OverlayKind::screenshot;
      break;
    case FloatingButtonKind::photo:
      targets = buttons.photoTargetsByAccount();
      hint = &AppLocalizations::photoButtonHint;
      overlay = OverlayKind::photo;
      break;
    case FloatingButtonKind::notes:
      targets = buttons.notesTargetsByAccount();
      hint = &AppLocalizations::notesButtonHint;
      overlay = OverlayKind::notes;
      break;
    case FloatingButtonKind::voice:
      targets = buttons.voiceTargetsByAccount();
      hint = &AppLocalizations::voiceButtonHint;
      overlay = OverlayKind::voice;
      break;
    // Reached for textNote; vpn and remote have already returned above.
    default:
      targets = buttons.textNoteTargetsByAccount();
      hint = &AppLocalizations::textNoteButtonHint;
      overlay = OverlayKind::textNote;
      break;
  }
  if (targets.empty()) {
    co_await tray.setOverlay(overlay, OverlayRequest{});
    co_return;
  }
  const auto l10n = appLocalizationsOutsideViews(appLocale().value(), platformLocale());
  OverlayRequest request{true, variantList(targets), accounts, ((*l10n).*hint)()};
  co_await tray.setOverlay(overlay, std::move(request));
}

QCoro::Task<void> SettingsServices::reconcileRuAppRules(std::map<std::string, std::int64_t> uidFor) {
  auto& servers = serverRepository();
  // The list must be loaded before its ids are collected, since they decide which servers the
  // rules may refer to.
  co_await servers.load();
  std::unordered_set<std::string> ids;
  for (const Server& s : servers.getAll()) ids.insert(s.id());
  auto& routing = routingSettings();
  // The target is read after the load, so a change made during that wait is taken into account.
  co_await routing.reconcileRuAppRules(routing.getRuRouteTarget(), std::move(ids), std::move(uidFor));
  // The rules were rewritten through the accessor, behind the holder's back, so the holder has to
  // be rebuilt to show them.
  routingRules().rebuild();
}

}  // namespace ql
