#include "app/core/home/home_coordinator.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/home/app_state_source.h"
#include "app/core/home/home_vpn_control.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/providers/update_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/session/app_session.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn/server_ping.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>

#include <set>
#include <utility>
#include <vector>

namespace ql {

namespace {

// The account's devices as the sync names its peers.
std::vector<std::string> peersOf(const BillingAccount& account) {
  std::vector<std::string> peers;
  for (const BillingAccountDevice& device : account.devices) peers.push_back("d" + std::to_string(device.deviceId));
  return peers;
}

// Hands every set of measured pings to the account service; the report
// itself never fails and nobody waits for it.
PingReportHook reportPingsTo(CoreServices& core) {
  return [&core](const PingReport& report) {
    std::vector<std::pair<QString, qint64>> pings;
    for (const auto& [id, ms] : report) pings.emplace_back(QString::fromStdString(id), ms);
    core.runDetached(core.billingApiService().reportServerPings(std::move(pings)), "reporting server pings");
  };
}

HomeCoordinator::Parts partsOf(AppSession& session, HomeVpnControl& control) {
  return HomeCoordinator::Parts{session.vpn(),
                                session.accounts(),
                                session.files(),
                                session.updates(),
                                control,
                                session.vpnController().serverPing(),
                                session.ruAppsBypass()};
}

}  // namespace

HomeCoordinator::HomeCoordinator(Parts parts, Hooks hooks, Options options, QObject* parent)
    : HomeCoordinator(parts, std::unique_ptr<HomeVpnControl>(), std::move(hooks), std::move(options), parent) {}

HomeCoordinator::HomeCoordinator(AppSession& session, Hooks hooks, Options options, QObject* parent)
    : HomeCoordinator(session, controllerHomeVpn(session.vpnController()), std::move(hooks), std::move(options),
                      parent) {}

HomeCoordinator::HomeCoordinator(AppSession& session, std::unique_ptr<HomeVpnControl>&& ownControl, Hooks hooks,
                                 Options options, QObject* parent)
    : HomeCoordinator(partsOf(session, *ownControl), std::move(ownControl), std::move(hooks), std::move(options),
                      parent) {}

HomeCoordinator::HomeCoordinator(Parts parts, std::unique_ptr<HomeVpnControl>&& ownControl, Hooks hooks,
                                 Options options, QObject* parent)
    : QObject(parent),
      parts_(parts),
      ownControl_(std::move(ownControl)),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      timers_(options_.timers ? *options_.timers : parts_.vpn.core().timers()),
      clock_(options_.clock ? *options_.clock : SteadyClock::instance()) {
  // The probe's checks not given are the real ones.
  const HealthProbes real = realHealthProbes(options_.probeSettings);
  if (!options_.probes.internet) options_.probes.internet = real.internet;
  if (!options_.probes.tunnelAlive) options_.probes.tunnelAlive = real.tunnelAlive;
  if (!options_.probes.telegram) options_.probes.telegram = real.telegram;
  if (!options_.probes.altWorks) options_.probes.altWorks = real.altWorks;
  if (options_.appState) {
    appState_ = options_.appState;
  } else {
    ownAppState_ = std::make_unique<GuiAppState>();
    appState_ = ownAppState_.get();
  }

  acRetryTimer_ = timers_.makeTimer();
  reconnectTimer_ = timers_.makeTimer();
  dutyTimer_ = timers_.makeTimer();
  healthTimer_ = timers_.makeTimer();
  healthWaitTimer_ = timers_.makeTimer();

  // 1. The ping reports go to the account service (the next home page
  // replaces the hook; it stays when this one goes).
  parts_.ping.setPingReportHook(reportPingsTo(parts_.vpn.core()));
  // 2. The first-frame duties, after the page has been built.
  QMetaObject::invokeMethod(
      this, [this] { detach(firstFrame(), "the home page's first-frame duties"); }, Qt::QueuedConnection);
  // 3. The ticks; neither fires at once.
  armTicks();
  // 4. Returns to the foreground.
  connect(appState_, &AppStateSource::resumed, this, &HomeCoordinator::resumed);

  // The listeners defer their work to a later turn of the event loop, which
  // drops it when the coordinator is gone by then.
  statusSubscription_ =
      parts_.vpn.vpnStatus().subscribe([this](const AsyncValue<VpnState>& previous, const AsyncValue<VpnState>& next) {
        const std::optional<VpnState> before = previous.value;
        const std::optional<VpnState> now = next.value;
        if (before == now) return;
        QMetaObject::invokeMethod(
            this, [this, before, now] { onStatus(before, now); }, Qt::QueuedConnection);
      });
  serverSubscription_ = parts_.vpn.settings().defaultServerId().watch(
      [this](const std::optional<std::string>& previous, const std::optional<std::string>& next) {
        QMetaObject::invokeMethod(
            this, [this, previous, next] { onDefaultServer(previous, next); }, Qt::QueuedConnection);
      });
}

HomeCoordinator::~HomeCoordinator() {
  // The order the page's teardown gives: the ticks, then the pending
  // reconnect and retry; the probe's wait goes with them.
  dutyTimer_->stop();
  healthTimer_->stop();
  reconnectTimer_->stop();
  acRetryTimer_->stop();
  healthWaitTimer_->stop();
  statusSubscription_.reset();
  serverSubscription_.reset();
}

// Each tick arms the next before it runs its duties.
void HomeCoordinator::armTicks() {
  dutyTimer_->start(kDutyTickMs, [this] { dutyTick(); });
  healthTimer_->start(kHealthTickMs, [this] { healthTick(); });
}

void HomeCoordinator::dutyTick() {
  dutyTimer_->start(kDutyTickMs, [this] { dutyTick(); });
  if (hooks_.syncManagedServers) detach(hooks_.syncManagedServers(), "managed-server sync");
  probeServerPings();
  detach(reconcileVpnOnResume(), "the VPN watchdog");
  kickSlotAutostart();
  detach(syncOtherSlotsThenFolders(), "the other slots' accounts");
  if (connected()) scheduleHealthProbe();
}

void HomeCoordinator::healthTick() {
  healthTimer_->start(kHealthTickMs, [this] { healthTick(); });
  if (connected()) scheduleHealthProbe();
}

void HomeCoordinator::detach(QCoro::Task<void> task, std::string what) {
  parts_.vpn.core().runDetached(std::move(task), std::move(what));
}

std::optional<VpnState> HomeCoordinator::status() const { return parts_.vpn.vpnStatus().get().value; }

std::optional<std::string> HomeCoordinator::selectedServer() const {
  return parts_.vpn.settings().defaultServerId().value();
}

qint64 HomeCoordinator::nowMs() const { return clock_.elapsedMs(); }

// ---- First frame and resume ----

QCoro::Task<void> HomeCoordinator::awaitHook(const std::function<QCoro::Task<void>()>& hook, std::string what) {
  if (!hook) co_return;
  // The log lives in the container: the coordinator may be gone when the
  // hook fails.
  ErrorLog& log = parts_.vpn.core().errorLog();
  try {
    co_await hook();
  } catch (...) {
    // A best-effort duty: the failure is recorded and the next duty runs.
    log.record(what, std::current_exception());
  }
}

QCoro::Task<void> HomeCoordinator::firstFrame() {
  QPointer<HomeCoordinator> self(this);
  if (hooks_.consumeSharedItems) hooks_.consumeSharedItems();
  if (hooks_.maybeNotifySystemMessage) hooks_.maybeNotifySystemMessage();
  syncOverlays();

  // The stored host settings, one after the other (the wrappers ignore
  // every error).
  SettingsServices& settings = parts_.vpn.settings();
  VpnPlatformChannel& host = parts_.vpn.core().vpnPlatformChannel();
  co_await host.setShowNotification(settings.settingsStore().get(settings::kShowNotification));
  if (!self) co_return;
  co_await host.setLaunchOnBoot(settings.settingsStore().get(settings::kLaunchOnBoot));
  if (!self) co_return;
  co_await host.setLaunchMinimized(settings.settingsStore().get(settings::kLaunchMinimized));
  if (!self) co_return;
  co_await host.scheduleAutoUpdate(settings.settingsStore().get(settings::kAutoUpdate));
  if (!self) co_return;

  co_await awaitHook(hooks_.maybeRegisterDevice, "device registration");
  if (!self) co_return;
  if (hooks_.maybeFixLocalDeviceName) hooks_.maybeFixLocalDeviceName();
  probeServerPings();
  co_await maybeAutoConnect();
  if (!self) co_return;
  co_await awaitHook(hooks_.syncManagedServers, "managed-server sync");
  if (!self) co_return;
  kickSlotAutostart();
  co_await syncNonActiveSlotAccounts();
  if (!self) co_return;
  maybeSyncFolders();
  if (connected()) scheduleHealthProbe();
  detach(seedRuBypassApps(), "seeding the Russian applications");
  if (hooks_.consumeOverlayAction) hooks_.consumeOverlayAction();
}

void HomeCoordinator::resumed() {
  if (hooks_.syncManagedServers) detach(hooks_.syncManagedServers(), "managed-server sync");
  probeServerPings();
  // Auto-connect that gave up may try again, at most once per 15 s; the
  // attempt itself comes from the reconcile below.
  if (!acSucceeded_ && acDone_) {
    const qint64 now = nowMs();
    if (!acLastRearm_ || now - *acLastRearm_ > kRearmGapMs) {
      acLastRearm_ = now;
      acDone_ = false;
      acRetryIndex_ = 0;
    }
  }
  detach(reconcileVpnOnResume(), "reconciling the VPN on resume");
  kickSlotAutostart();
  detach(parts_.files.fileServers().active().syncShares(), "the folder shares' agents");
  if (parts_.vpn.settings().appSettings().isAutoUpdateEnabled()) parts_.updates.updateCheck().invalidate();
  syncOverlays();
  if (hooks_.consumeOverlayAction) hooks_.consumeOverlayAction();
  if (hooks_.consumeSharedItems) hooks_.consumeSharedItems();
  if (hooks_.maybeNotifySystemMessage) hooks_.maybeNotifySystemMessage();
  parts_.vpn.alwaysOnEnabled().invalidate();
}

void HomeCoordinator::syncOverlays() {
  for (FloatingButtonKind kind : kFloatingButtonKinds) {
    detach(parts_.vpn.settings().floatingButtonHolder(kind).syncOverlay(), "the floating buttons");
  }
}

// ---- Small duties ----

void HomeCoordinator::kickSlotAutostart() { detach(parts_.files.slotAutostart().kick(), "the slot autostart"); }

void HomeCoordinator::probeServerPings() {
  // Pings would go through the tunnel and say nothing about the servers.
  if (connected()) return;
  detach(pingManagedServers(), "pinging the managed servers");
}

QCoro::Task<void> HomeCoordinator::pingManagedServers() {
  QPointer<HomeCoordinator> self(this);
  ServersNotifier& servers = parts_.vpn.settings().servers();
  if (!servers.state().get().value) {
    co_await servers.build();
    if (!self) co_return;
  }
  std::vector<Server> managed;
  if (const auto& list = servers.state().get().value) {
    for (const Server& server : *list) {
      if (server.id().rfind("managed-", 0) == 0) managed.push_back(server);
    }
  }
  if (managed.empty()) co_return;
  // Measured in parallel; the hook reports what got a time.
  detach(parts_.ping.probeServerPings(std::move(managed)), "pinging the managed servers");
}

namespace {

struct StatusWait {
  QPromise<std::optional<VpnState>> promise;
  Subscription watching;
  std::unique_ptr<OneShotTimer> limit;
  bool decided = false;

  void decide(std::optional<VpnState> state) {
    if (decided) return;
    decided = true;
    promise.addResult(state);
    promise.finish();
  }
};

// The next state the status holder publishes, or none when it fails or
// nothing comes within `ms`. Built outside any coroutine: the closures own
// weak references only.
std::shared_ptr<StatusWait> waitForNextStatus(VpnServices& vpn, TimerSource& timers, qint64 ms) {
  auto wait = std::make_shared<StatusWait>();
  wait->promise.start();
  std::weak_ptr<StatusWait> weak = wait;
  wait->watching = vpn.vpnStatus().subscribe([weak](const AsyncValue<VpnState>&, const AsyncValue<VpnState>& now) {
    auto w = weak.lock();
    if (!w) return;
    if (now.hasError()) {
      w->decide(std::nullopt);
    } else if (now.isReady() && now.value) {
      w->decide(now.value);
    }
  });
  wait->limit = timers.makeTimer();
  wait->limit->start(ms, [weak] {
    if (auto w = weak.lock()) w->decide(std::nullopt);
  });
  return wait;
}

}  // namespace

QCoro::Task<void> HomeCoordinator::reconcileVpnOnResume() {
  QPointer<HomeCoordinator> self(this);
  VpnServices& vpn = parts_.vpn;
  if (vpn.vpnStartupAutoconnectPending().get()) co_return;
  VpnPlatformChannel& host = vpn.core().vpnPlatformChannel();
  VpnState hostState = VpnState::disconnected;
  try {
    hostState = co_await host.getStatus();
  } catch (...) {
    hostState = status().value_or(VpnState::disconnected);
  }
  if (!self) co_return;

  // The status stream is opened again; its first state is the current one.
  VpnState current = hostState;
  {
    std::shared_ptr<StatusWait> wait = waitForNextStatus(vpn, timers_, kStatusWaitMs);
    QFuture<std::optional<VpnState>> next = wait->promise.future();
    vpn.refreshVpnStatus();
    co_await next;
    wait->watching.reset();
    wait->limit.reset();
    if (const std::optional<VpnState> got = next.result()) current = *got;
  }
  if (!self) co_return;

  if (current == VpnState::disconnected || current == VpnState::error) {
    bool userStopped = parts_.control.userStoppedThisRun();
    if (!userStopped) {
      userStopped = co_await host.isUserStopped();
      if (!self) co_return;
    }
    if (vpn.settings().settingsStore().get(settings::kAutoConnectOnLaunch) && !userStopped) {
      acDone_ = false;
      acSucceeded_ = false;
      acRetryIndex_ = 0;
      vpn.vpnStartupAutoconnectSucceeded().set(false);
    }
  }
  co_await maybeAutoConnect(current);
}

QCoro::Task<void> HomeCoordinator::syncOtherSlotsThenFolders() {
  QPointer<HomeCoordinator> self(this);
  co_await syncNonActiveSlotAccounts();
  if (!self) co_return;
  maybeSyncFolders();
}

QCoro::Task<void> HomeCoordinator::syncNonActiveSlotAccounts() {
  QPointer<HomeCoordinator> self(this);
  SettingsStore& repo = parts_.vpn.settings().settingsStore();
  const std::string active = AccountSlots(repo).getOrCreateClientId();
  const std::vector<AccountSlot> accountSlots = AccountSlots(repo).listAccountSlots();
  BillingApiService& billing = parts_.vpn.core().billingApiService();
  for (const AccountSlot& slot : accountSlots) {
    if (!self) co_return;
    if (slot.clientId == active) continue;
    try {
      const BillingAccount account = co_await billing.getAccount(QString::fromStdString(slot.clientId));
      if (!self) co_return;
      if (!account.email.isEmpty()) {
        FileServerControl& server = parts_.files.fileServers().controller(slot.clientId);
        server.applyAccountToFileServer(account);
        detach(server.syncWithDevices(peersOf(account)), "syncing another slot's folder");
      }
    } catch (...) {
      // This slot waits for the next round; the next slot follows.
    }
  }
}

void HomeCoordinator::maybeSyncFolders() {
  const std::string slot = parts_.vpn.settings().activeSlotId().get();
  AsyncCell<std::optional<BillingAccount>>& cell = parts_.accounts.account().at(slot);
  if (cell.isStale()) {
    // Reading starts the fetch; a later run uses its result.
    detach(
        [](AsyncCell<std::optional<BillingAccount>>& c) -> QCoro::Task<void> {
          try {
            co_await c.read();
          } catch (...) {
            // A failed fetch leaves the cell stale; a later run reads again.
          }
        }(cell),
        "fetching the active account");
  }
  const AsyncValue<std::optional<BillingAccount>>& held = cell.state();
  if (held.hasError() || !held.value || !*held.value) return;
  const BillingAccount account = **held.value;
  FileServerControl& server = parts_.files.fileServers().active();
  server.applyAccountToFileServer(account);
  detach(server.syncWithDevices(peersOf(account)), "syncing the folder");
}

QCoro::Task<void> HomeCoordinator::seedRuBypassApps() {
  QPointer<HomeCoordinator> self(this);
  RuAppsBypassNotifier& apps = parts_.ruApps;
  const std::vector<std::string> before = apps.value();
  const std::set<std::string> old(before.begin(), before.end());
  const int count = co_await apps.recompute();
  if (!self || count < 0) co_return;
  const std::vector<std::string> after = apps.value();
  const std::set<std::string> now(after.begin(), after.end());
  if (old == now) co_return;
  co_await parts_.control.reapplyIfActive();
}

std::unique_ptr<AppLocalizations> HomeCoordinator::texts() const {
  if (options_.texts) return options_.texts();
  return appLocalizationsOutsideViews(parts_.vpn.settings().appLocale().value(), platformLocale());
}

}  // namespace ql
