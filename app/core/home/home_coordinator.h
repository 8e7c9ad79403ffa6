#pragma once

// The application's run-time coordinator while the home page exists: the
// duties after the first frame and on every return to the foreground, the
// 120-second and 5-second ticks, auto-connect with its retries, reconnect
// after a drop, and the connection health probe with its healing.
//
// Its life is the home page's: the page's view-model owns it. Everything it
// starts (timers, retries, probe waits) ends with it, and a task that was
// waiting when it went does nothing more (no host call, no message).
// Everything runs on the UI event loop.

#include "app/core/home/health_probes.h"
#include "app/core/host/vpn_state.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class AccountServices;
class AppLocalizations;
class AppSession;
class AppStateSource;
class FileSharingServices;
class HomeVpnControl;
class MonotonicClock;
class OneShotTimer;
class RuAppsBypassNotifier;
class ServerPing;
class TimerSource;
class UpdateServices;
class VpnServices;

// How a home coordinator is built beyond its parts; every member has a
// product default.
struct HomeCoordinatorOptions {
  // The container's timers and the steady clock when null.
  TimerSource* timers = nullptr;
  const MonotonicClock* clock = nullptr;
  // The GUI application's state when null.
  AppStateSource* appState = nullptr;
  // Where the health probe looks.
  HealthProbeSettings probeSettings;
  // The probe's checks; the real ones over `probeSettings` when a member
  // is empty.
  HealthProbes probes;
  // The catalogue of the heal messages; the stored language's (else the
  // platform's, else English) when empty.
  std::function<std::unique_ptr<AppLocalizations>()> texts;
};

class HomeCoordinator : public QObject {
  Q_OBJECT
 public:
  // Duties of the home page that live elsewhere (managed-server sync,
  // device registration and naming, pending overlay actions, shared items,
  // the service's banner). An empty hook is nothing to do. The two that
  // return a task are awaited where the first-frame order needs them; none
  // should fail (a failure is recorded in the error log).
  struct Hooks {
    std::function<QCoro::Task<void>()> syncManagedServers;
    std::function<QCoro::Task<void>()> maybeRegisterDevice;
    std::function<void()> maybeFixLocalDeviceName;
    std::function<void()> consumeOverlayAction;
    std::function<void()> consumeSharedItems;
    std::function<void()> maybeNotifySystemMessage;
  };

  using Options = HomeCoordinatorOptions;

  // What the coordinator works with; all must outlive it.
  struct Parts {
    VpnServices& vpn;
    AccountServices& accounts;
    FileSharingServices& files;
    UpdateServices& updates;
    HomeVpnControl& control;
    ServerPing& ping;
    RuAppsBypassNotifier& ruApps;
  };

  static constexpr qint64 kDutyTickMs = 120'000;
  static constexpr qint64 kHealthTickMs = 5'000;
  static constexpr qint64 kRearmGapMs = 15'000;
  static constexpr qint64 kStatusWaitMs = 8'000;
  static constexpr std::array<qint64, 6> kRetryDelaysMs{3000, 5000, 8000, 13000, 20000, 30000};
  static constexpr std::array<qint64, 4> kReconnectDelaysMs{5000, 10000, 30000, 60000};
  static constexpr qint64 kProbeWaitMs = 3'000;
  static constexpr qint64 kConnectGraceMs = 22'000;
  static constexpr int kFailuresBeforeReconnect = 3;
  static inline const QString kLogTag = QStringLiteral("AutoConnect");

  // Starts the ticks and the listeners at once and queues the first-frame
  // duties for the next turn of the event loop.
  HomeCoordinator(Parts parts, Hooks hooks, Options options = {}, QObject* parent = nullptr);
  // Over the run's session (its controller, pinger and Russian applications
  // holder).
  HomeCoordinator(AppSession& session, Hooks hooks, Options options = {}, QObject* parent = nullptr);
  ~HomeCoordinator() override;

  // What the tests and the page may read.
  bool autoConnectSucceeded() const { return acSucceeded_; }
  bool autoConnectDone() const { return acDone_; }
  bool autoConnectInFlight() const { return acInFlight_; }
  int autoConnectRetryIndex() const { return acRetryIndex_; }
  int reconnectAttempt() const { return reconnectAttempt_; }
  int healthFailures() const { return healthFailures_; }

 signals:
  // A short message for the user (a heal that happened); only while the
  // application is in front.
  void message(QString text);

 private:
  HomeCoordinator(AppSession& session, std::unique_ptr<HomeVpnControl>&& ownControl, Hooks hooks, Options options,
                  QObject* parent);
  HomeCoordinator(Parts parts, std::unique_ptr<HomeVpnControl>&& ownControl, Hooks hooks, Options options,
                  QObject* parent);

  // Lifecycle.
  QCoro::Task<void> firstFrame();
  void resumed();
  void dutyTick();
  void healthTick();
  void armTicks();

  // Small duties.
  void kickSlotAutostart();
  void probeServerPings();
  QCoro::Task<void> pingManagedServers();
  QCoro::Task<void> reconcileVpnOnResume();
  QCoro::Task<void> syncNonActiveSlotAccounts();
  QCoro::Task<void> syncOtherSlotsThenFolders();
  void maybeSyncFolders();
  QCoro::Task<void> seedRuBypassApps();
  void syncOverlays();
  QCoro::Task<void> awaitHook(const std::function<QCoro::Task<void>()>& hook, std::string what);

  // Auto-connect and reconnect.
  QCoro::Task<void> maybeAutoConnect(std::optional<VpnState> statusOverride = std::nullopt);
  QCoro::Task<void> autoConnectAttempt(std::optional<VpnState> statusOverride);
  void scheduleAutoConnectRetry();
  void acLog(const QString& line);
  void scheduleReconnect();
  QCoro::Task<void> reconnectNow();
  QCoro::Task<void> seedAutostartAfterFirstConnect();
  void onStatus(std::optional<VpnState> previous, std::optional<VpnState> next);
  void onDefaultServer(std::optional<std::string> previous, std::optional<std::string> next);

  // Health probe.
  void scheduleHealthProbe();
  QCoro::Task<void> healthProbe();
  QCoro::Task<bool> probeAndSwitchAlt();
  QCoro::Task<void> returnFromWhitelist();
  QCoro::Task<void> rememberNetworkTransport(std::string serverId);
  void showHealSnack(const QString& text);
  std::unique_ptr<AppLocalizations> texts() const;

  std::optional<VpnState> status() const;
  bool connected() const { return status() == VpnState::connected; }
  std::optional<std::string> selectedServer() const;
  qint64 nowMs() const;
  // Runs a task nobody waits for; its failure goes to the error log.
  void detach(QCoro::Task<void> task, std::string what);

  Parts parts_;
  std::unique_ptr<HomeVpnControl> ownControl_;
  Hooks hooks_;
  Options options_;
  TimerSource& timers_;
  const MonotonicClock& clock_;
  std::unique_ptr<AppStateSource> ownAppState_;
  AppStateSource* appState_;

  // Auto-connect.
  bool acSucceeded_ = false;
  bool acDone_ = false;
  bool acInFlight_ = false;
  int acRetryIndex_ = 0;
  std::unique_ptr<OneShotTimer> acRetryTimer_;
  std::optional<qint64> acLastRearm_;
  // Reconnect.
  int reconnectAttempt_ = 0;
  std::unique_ptr<OneShotTimer> reconnectTimer_;
  // Ticks.
  std::unique_ptr<OneShotTimer> dutyTimer_;
  std::unique_ptr<OneShotTimer> healthTimer_;
  // Health probe.
  std::optional<qint64> connectedAt_;
  bool healthProbeWaiting_ = false;
  std::unique_ptr<OneShotTimer> healthWaitTimer_;
  // A probe run, from its checks to the end of its healing: a later run
  // that comes meanwhile is skipped, so two heals never overlap.
  bool healthProbeRunning_ = false;
  int healthFailures_ = 0;
  bool altProbeInFlight_ = false;

  Subscription statusSubscription_;
  Subscription serverSubscription_;
  Subscription serverChangeSubscription_;
};

}  // namespace ql
