#include "app/core/providers/app_container.h"

#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/device_name.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/detached.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"

#include <stdexcept>
#include <unordered_set>

namespace ql {

namespace {

template <typename T, typename... Args>
T& lazy(std::unique_ptr<T>& slot, Args&&... args) {
  if (!slot) slot = std::make_unique<T>(std::forward<Args>(args)...);
  return *slot;
}

bool isNotFound(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException& e) {
    return e.statusCode == 404;
  } catch (...) {
    return false;
  }
}

}  // namespace

AppContainer::AppContainer(AppContainerOptions options)
    : options_(std::move(options)),
      account_([this](const std::string& id) { return loadAccount(id); }, Disposal::keep) {}

AppContainer::~AppContainer() {
  // The re-check timer stops with the container.
  if (recheck_) recheck_->stop();
  vpnStatusSubscription_.reset();
}

void AppContainer::runDetached(QCoro::Task<void> task, std::string what) {
  ql::runDetached(std::move(task), std::move(what), errors_);
}

// ---- Service holders ----

PrefsStore& AppContainer::sharedPreferences() {
  if (!options_.prefs) throw std::logic_error("the state container was made without a preferences store");
  return *options_.prefs;
}

RoutingRepository& AppContainer::routingRepository() {
  if (!routingRepository_) {
    if (!options_.secure) throw std::logic_error("the state container was made without a secure store");
    routingRepository_ = std::make_unique<RoutingRepository>(sharedPreferences(), *options_.secure,
                                                             options_.clock ? *options_.clock : SystemClock::instance(),
                                                             options_.newUuid);
  }
  return *routingRepository_;
}

RoutingSettings& AppContainer::routingSettings() { return lazy(routingSettings_, routingRepository()); }

AppSettings& AppContainer::appSettings() { return lazy(appSettings_, routingRepository()); }

ServerRepository& AppContainer::serverRepository() {
  if (!serverRepository_) {
    if (!options_.secure) throw std::logic_error("the state container was made without a secure store");
    serverRepository_ = std::make_unique<ServerRepository>(sharedPreferences(), *options_.secure);
  }
  return *serverRepository_;
}

BillingApiService& AppContainer::billingApiService() { return lazy(billing_, options_.billing, options_.billingState); }

VpnPlatformChannel& AppContainer::vpnPlatformChannel() {
  if (!channel_) {
    if (!options_.host || !options_.statusEvents) {
      throw std::logic_error("the state container was made without the host channels");
    }
    channel_ = std::make_unique<VpnPlatformChannel>(*options_.host, *options_.statusEvents, errors_);
  }
  return *channel_;
}

UpdateRecheckService& AppContainer::updateRecheck() {
  if (!recheck_) {
    recheck_ = std::make_unique<UpdateRecheckService>([this] { return recheckUpdate(); },
                                                      options_.timers ? *options_.timers : QtTimerSource::instance());
  }
  return *recheck_;
}

// ---- Active slot and account ----

Observable<std::string>& AppContainer::activeSlotId() {
  if (!activeSlotId_)
    activeSlotId_ = std::make_unique<Observable<std::string>>(routingRepository().getOrCreateClientId());
  return *activeSlotId_;
}

void AppContainer::refreshActiveSlotId() {
  auto& slot = activeSlotId();
  std::string id = routingRepository().getOrCreateClientId();
  if (id != slot.get()) slot.set(std::move(id));
}

void AppContainer::invalidateActiveAccount() {
  const std::string id = activeSlotId().get();
  account_.invalidate(id);
  if (activeAccount_) activeAccount_->invalidate();
}

QCoro::Task<std::optional<BillingAccount>> AppContainer::loadAccount(std::string clientId) {
  if (clientId.empty()) co_return std::nullopt;
  std::exception_ptr error;
  try {
    co_return co_await billingApiService().getAccount(QString::fromStdString(clientId));
  } catch (...) {
    error = std::current_exception();
  }
  // No account for this device.
  if (isNotFound(error)) co_return std::nullopt;
  std::rethrow_exception(error);
}

AsyncCell<std::optional<BillingAccount>>& AppContainer::activeAccount() {
  if (!activeAccount_) {
    activeAccount_ = std::make_unique<AsyncCell<std::optional<BillingAccount>>>([this] { return loadActiveAccount(); },
                                                                                Disposal::whenUnwatched);
    activeAccount_->dependOn(activeSlotId());
    activeAccount_->onDisposed([this] {
      accountFollow_.reset();
      accountFollowed_.reset();
    });
  }
  return *activeAccount_;
}

void AppContainer::followAccount(const std::string& clientId) {
  if (accountFollowed_ == clientId) return;
  accountFollowed_ = clientId;
  // Watching the slot's record makes it recompute when it is marked stale;
  // each new record then marks the active account stale in turn.
  accountFollow_ = account_.at(clientId).watch([this](const AsyncValue<std::optional<BillingAccount>>& s) {
    if (s.status != AsyncValue<std::optional<BillingAccount>>::Status::loading && activeAccount_) {
      activeAccount_->invalidate();
    }
  });
}

QCoro::Task<std::optional<BillingAccount>> AppContainer::loadActiveAccount() {
  const std::string clientId = activeSlotId().get();
  followAccount(clientId);
  co_return co_await account_.at(clientId).read();
}

// ---- Device ----

AsyncCell<std::optional<BillingDevice>>& AppContainer::deviceStatus() {
  if (!deviceStatus_) {
    deviceStatus_ = std::make_unique<AsyncCell<std::optional<BillingDevice>>>([this] { return loadDeviceStatus(); },
                                                                              Disposal::whenUnwatched);
  }
  return *deviceStatus_;
}

QCoro::Task<std::optional<BillingDevice>> AppContainer::loadDeviceStatus() {
  const std::string clientId = routingRepository().getOrCreateClientId();
  std::exception_ptr error;
  try {
    co_return co_await billingApiService().getDeviceStatus(QString::fromStdString(clientId));
  } catch (...) {
    error = std::current_exception();
  }
  // Any answer but "not registered" leaves the status unknown.
  if (!isNotFound(error)) co_return std::nullopt;
  co_return co_await registerDevice(clientId);
}

QCoro::Task<BillingDevice> AppContainer::registerDevice(std::string clientId) {
  auto& channel = vpnPlatformChannel();
  const std::optional<QString> fingerprint = co_await channel.deviceFingerprint();
  const std::optional<QString> userName = co_await channel.getSystemUserName();
  const QString id = QString::fromStdString(clientId);
  const QString name = options_.computerName ? pickDeviceName(id, userName.value_or(QString()), options_.computerName)
                                             : pickDeviceName(id, userName.value_or(QString()));
  auto& repo = routingRepository();
  // Only the installation's first account on a one-account install is the
  // device's primary account.
  const bool secondary = !(repo.isLegacySlot(clientId) && repo.accountCount() <= 1);
  BillingDevice device =
      co_await billingApiService().registerDevice(id, fingerprint.value_or(QString()), name, secondary);
  co_await repo.setDeviceId(device.deviceId);
  co_return device;
}

// ---- Service banner ----

AsyncCell<SystemMessage>& AppContainer::systemMessage() {
  if (!systemMessage_) {
    systemMessage_ =
        std::make_unique<AsyncCell<SystemMessage>>([this] { return loadSystemMessage(); }, Disposal::whenUnwatched);
  }
  return *systemMessage_;
}

QCoro::Task<SystemMessage> AppContainer::loadSystemMessage() {
  std::optional<SystemMessage> message;
  try {
    message.emplace(co_await billingApiService().fetchSystemMessage());
  } catch (...) {
  }
  if (message) co_return *message;
  // Unreachable service or a bad answer: no banner.
  co_return SystemMessage{false, QString(), 0};
}

// ---- Update check ----

AsyncCell<UpdateCheck>& AppContainer::updateCheck() {
  if (!updateCheck_) {
    updateCheck_ =
        std::make_unique<AsyncCell<UpdateCheck>>([this] { return loadUpdateCheck(); }, Disposal::whenUnwatched);
  }
  return *updateCheck_;
}

QCoro::Task<UpdateCheck> AppContainer::loadUpdateCheck() {
  AppSettings& settings = appSettings();
  const bool beta = settings.isBetaChannel();
  auto& channel = vpnPlatformChannel();
  const AppVersionInfo current = co_await channel.appVersion();
  std::optional<UpdateInfo> info = co_await updateService().fetchLatest(beta);
  if (!info || !isNewerVersion(info->versionName, current.name)) co_return UpdateCheck{};

  if (settings.isAutoUpdateEnabled() && settings.getNotifiedUpdateVersion() != info->versionName.toStdString()) {
    if (!info->sha256 || info->sha256->trimmed().isEmpty()) {
      // Without the expected hash the installer cannot be checked, so it is
      // never installed unattended; the banner still offers the release.
      errors_->record("automatic update to " + info->versionName.toStdString(),
                      std::string("the update manifest gives no SHA-256 for the installer"));
    } else {
      // Recorded first, so each version is installed automatically once.
      co_await settings.setNotifiedUpdateVersion(info->versionName.toStdString());
      runDetached(options_.installUpdate ? options_.installUpdate(channel, *info) : installInBackground(*info),
                  "automatic update to " + info->versionName.toStdString());
    }
  }
  co_return UpdateCheck{true, info};
}

UpdateService& AppContainer::updateService() {
  if (options_.updates) return *options_.updates;
  return lazy(ownUpdates_, options_.updateSettings);
}

QCoro::Task<void> AppContainer::installInBackground(UpdateInfo info) {
  const Status installed = co_await applyWindowsUpdate(vpnPlatformChannel(), info, options_.updateSettings);
  if (!installed.ok()) throw std::runtime_error(installed.error());
}

QCoro::Task<void> AppContainer::recheckUpdate() {
  auto& cell = updateCheck();
  cell.invalidate();
  co_await cell.read();
}

// ---- VPN state and boot profile ----

const Observable<AsyncValue<VpnState>>& AppContainer::vpnStatus() {
  if (!vpnStatusListening_) {
    vpnStatusListening_ = true;
    vpnStatusSubscription_ = vpnPlatformChannel().statusStream([this](VpnState state) {
      // One state at a time, in arrival order.
      runDetached(vpnStatusQueue_.run([this, state]() { return handleVpnState(state); }), "VPN status");
    });
  }
  return vpnStatus_;
}

QCoro::Task<void> AppContainer::handleVpnState(VpnState state) {
  if (state == VpnState::connected || state == VpnState::connecting) {
    // When the boot profile keeps the tunnel up for an account, that
    // account owns it. Failures only mean the owner stays as it was.
    try {
      const BootVpnProfile profile = co_await vpnPlatformChannel().getBootVpn();
      if (profile.enabled && profile.ownerSlot) {
        co_await routingRepository().setVpnOwnerSlot(profile.ownerSlot->toStdString());
      }
    } catch (...) {
    }
  }
  vpnStatus_.set(AsyncValue<VpnState>::ready(state));
}

AsyncCell<BootVpnProfile>& AppContainer::bootVpn() {
  if (!bootVpn_) {
    bootVpn_ = std::make_unique<AsyncCell<BootVpnProfile>>([this] { return vpnPlatformChannel().getBootVpn(); });
  }
  return *bootVpn_;
}

AsyncCell<bool>& AppContainer::alwaysOnEnabled() {
  if (!alwaysOn_) {
    alwaysOn_ = std::make_unique<AsyncCell<bool>>([]() -> QCoro::Task<bool> { co_return true; });
  }
  return *alwaysOn_;
}

// ---- File browser ----

Observable<bool>& AppContainer::showHiddenFiles() {
  if (!showHidden_) {
    showHidden_ = std::make_unique<Observable<bool>>(settings::kShowHiddenFiles.read(sharedPreferences()));
  }
  return *showHidden_;
}

QCoro::Task<void> AppContainer::setShowHiddenFiles(bool show) {
  showHiddenFiles();
  return showHiddenQueue_.run([this, show]() { return storeShowHidden(show); });
}

QCoro::Task<void> AppContainer::storeShowHidden(bool show) {
  co_await settings::kShowHiddenFiles.write(sharedPreferences(), show);
  showHiddenFiles().set(show);
}

// ---- Routing and settings holders ----

DefaultServerNotifier& AppContainer::defaultServerId() { return lazy(defaultServer_, routingSettings()); }
RoutingRulesNotifier& AppContainer::routingRules() { return lazy(routingRules_, routingSettings()); }

RuRouteTargetNotifier& AppContainer::ruRouteTarget() {
  if (!ruRouteTarget_) {
    ruRouteTarget_ =
        std::make_unique<RuRouteTargetNotifier>(routingSettings(), [this] { return reconcileRuAppRules(); });
  }
  return *ruRouteTarget_;
}

RuDomainsNotifier& AppContainer::ruDomains() { return lazy(ruDomains_, routingSettings()); }
ForceTunnelNotifier& AppContainer::forceTunnel() { return lazy(forceTunnel_, routingSettings()); }
AdBlockModeNotifier& AppContainer::adBlockMode() { return lazy(adBlockMode_, routingSettings()); }
ManagedServerIdsNotifier& AppContainer::managedServerIds() { return lazy(managedServerIds_, routingSettings()); }
RuServerIdsNotifier& AppContainer::ruServerIds() { return lazy(ruServerIds_, routingSettings()); }
NonForeignServerIdsNotifier& AppContainer::nonForeignServerIds() {
  return lazy(nonForeignServerIds_, routingSettings());
}
WhitelistServerIdsNotifier& AppContainer::whitelistServerIds() { return lazy(whitelistServerIds_, routingSettings()); }
ProxyServerIdsNotifier& AppContainer::proxyServerIds() { return lazy(proxyServerIds_, routingSettings()); }
ServerGroupsNotifier& AppContainer::serverGroups() { return lazy(serverGroups_, routingSettings()); }

AutoConnectOnLaunchNotifier& AppContainer::autoConnectOnLaunch() {
  if (!autoConnect_) {
    autoConnect_ = std::make_unique<AutoConnectOnLaunchNotifier>(routingRepository());
    autoConnect_->dependOn(activeSlotId());
  }
  return *autoConnect_;
}

AppThemeModeNotifier& AppContainer::appThemeMode() { return lazy(appThemeMode_, appSettings()); }
AppLocaleNotifier& AppContainer::appLocale() { return lazy(appLocale_, routingRepository(), billingApiService()); }

QCoro::Task<void> AppContainer::reconcileRuAppRules(std::map<std::string, std::int64_t> uidFor) {
  auto& servers = serverRepository();
  co_await servers.load();
  std::unordered_set<std::string> ids;
  for (const Server& s : servers.getAll()) ids.insert(s.id());
  auto& routing = routingSettings();
  co_await routing.reconcileRuAppRules(routing.getRuRouteTarget(), std::move(ids), std::move(uidFor));
  routingRules().rebuild();
}

}  // namespace ql
