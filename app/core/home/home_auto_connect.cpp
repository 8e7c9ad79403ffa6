// Auto-connect with its retries, reconnect after a drop, and the listeners
// on the tunnel's status and the selected server.
#include "app/core/accounts/account_slots.h"
#include "app/core/home/home_coordinator.h"
#include "app/core/home/home_vpn_control.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/state/timer_source.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <algorithm>
#include <exception>

namespace ql {

namespace {

QString statusText(std::optional<VpnState> state) {
  if (!state) return QStringLiteral("null");
  return QStringLiteral("VpnState.") + QString::fromUtf8(vpnStateName(*state));
}

QString textOr(const std::optional<std::string>& value) {
  return value ? QString::fromStdString(*value) : QStringLiteral("null");
}

// Clears a flag of the coordinator on every way out of an operation, unless
// the coordinator is gone by then.
struct ClearOnExit {
  QPointer<HomeCoordinator> self;
  bool* flag;
  ~ClearOnExit() {
    if (self) *flag = false;
  }
};

}  // namespace

void HomeCoordinator::acLog(const QString& line) {
  detach(parts_.vpn.core().vpnPlatformChannel().appLog(kLogTag, line), "an auto-connect log line");
}

QCoro::Task<void> HomeCoordinator::maybeAutoConnect(std::optional<VpnState> statusOverride) {
  VpnServices& vpn = parts_.vpn;
  if (vpn.vpnStartupAutoconnectPending().get() || acDone_ || acInFlight_) co_return;
  if (!vpn.settings().autoConnectOnLaunch().value()) {
    acLog(QStringLiteral("gate: тумблер «Автоподключение» выключен"));
    co_return;
  }
  acInFlight_ = true;
  const ClearOnExit inFlight{this, &acInFlight_};
  co_await autoConnectAttempt(statusOverride);
}

QCoro::Task<void> HomeCoordinator::autoConnectAttempt(std::optional<VpnState> statusOverride) {
  QPointer<HomeCoordinator> self(this);
  VpnServices& vpn = parts_.vpn;
  VpnFace& host = vpn.core().vpnPlatformChannel();
  SettingsStore& repo = vpn.settings().settingsStore();
  std::exception_ptr failure;
  std::optional<std::string> clientOwner;
  try {
    if (vpn.vpnStartupAutoconnectSucceeded().get()) {
      const VpnState hostState = co_await host.getStatus();
      if (!self) co_return;
      if (hostState == VpnState::connected || hostState == VpnState::connecting || hostState == VpnState::paused) {
        acSucceeded_ = true;
        acDone_ = true;
        co_return;
      }
      vpn.vpnStartupAutoconnectSucceeded().set(false);
    }

    const BootVpnProfile boot = co_await host.getBootVpn();
    if (!self) co_return;
    if (boot.enabled) {
      acDone_ = true;
      acLog(QStringLiteral("gate: VPN до входа пользователя управляется системной службой"));
      co_return;
    }

    bool manualStop = co_await host.isUserStopped();
    if (!self) co_return;
    if (!manualStop) manualStop = vpn.settings().routingSettings().getManualStop();

    if (parts_.control.userStoppedThisRun()) {
      acLog(QStringLiteral("gate: «Отключить» нажато в ЭТОМ запуске — не поднимаем"));
      co_return;
    }
    // The stored stop counts only once this page has connected already.
    if (acSucceeded_ && manualStop) {
      acLog(QStringLiteral("gate: ручной стоп в этом сеансе (уже подключались) — уважаем"));
      co_return;
    }
    const std::optional<std::string> selected = selectedServer();
    if (!selected) {
      acLog(QStringLiteral("gate: сервер ещё не выбран (defaultId=null) — ретрай позже"));
      co_return;
    }

    const std::string clientId = AccountSlots(repo).getOrCreateClientId();
    const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
    const std::optional<VpnState> state = statusOverride ? statusOverride : status();
    acLog(QStringLiteral("вход: status=") + statusText(state) + QStringLiteral(" active=") +
          QString::fromStdString(clientId) + QStringLiteral(" owner=") + textOr(owner) + QStringLiteral(" default=") +
          textOr(selected) + QStringLiteral(" manualStop=") +
          (manualStop ? QStringLiteral("true") : QStringLiteral("false")));

    if (state == VpnState::connected || state == VpnState::paused) {
      acLog(QStringLiteral("итог: уже подключено (status=") + statusText(state) + QStringLiteral(", owner=") +
            textOr(owner) + QStringLiteral(") — латчим"));
      acSucceeded_ = true;
      acDone_ = true;
      co_return;
    }
    if (state == VpnState::connecting) {
      acLog(QStringLiteral("ждём: подъём в процессе (status=connecting) — перепроверим"));
      co_return;
    }

    acLog(QStringLiteral("старт: connect(freshConfig:true) под слотом ") + QString::fromStdString(clientId));
    ConnectOptions options;
    options.freshConfig = true;
    co_await parts_.control.connect(options);
    if (!self) co_return;
    acLog(QStringLiteral("итог: старт туннеля инициирован — латчим успех"));
    acSucceeded_ = true;
    acDone_ = true;
    acRetryIndex_ = 0;
    co_return;
  } catch (const VpnOwnedByOtherAccount& e) {
    clientOwner = e.ownerSlot;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const VpnOwnedByOtherAccount&) {
    acLog(QStringLiteral("СДАЁМСЯ: VpnOwnedByOtherAccount(owner=") + textOr(clientOwner) +
          QStringLiteral(") — туннель под другим аккаунтом; кандидат в корень"));
    acDone_ = true;
  } catch (const VpnPermissionDenied&) {
    acLog(QStringLiteral("СДАЁМСЯ: разрешение VPN не выдано (VpnPermissionDenied)"));
    acDone_ = true;
  } catch (...) {
    acLog(QStringLiteral("ретрай: транзиентная ошибка: ") + QString::fromStdString(describeError(failure)));
    scheduleAutoConnectRetry();
  }
}

void HomeCoordinator::scheduleAutoConnectRetry() {
  if (acDone_ || acRetryIndex_ >= static_cast<int>(kRetryDelaysMs.size())) return;
  const qint64 delay = kRetryDelaysMs[static_cast<std::size_t>(acRetryIndex_)];
  ++acRetryIndex_;
  acRetryTimer_->start(delay, [this] { detach(maybeAutoConnect(), "an auto-connect retry"); });
}

void HomeCoordinator::onStatus(std::optional<VpnState> previous, std::optional<VpnState> next) {
  if (!next) return;
  switch (*next) {
    case VpnState::connected:
      reconnectAttempt_ = 0;
      reconnectTimer_->stop();
      if (previous != VpnState::connected) connectedAt_ = nowMs();
      scheduleHealthProbe();
      detach(seedAutostartAfterFirstConnect(), "launch at boot after the first connection");
      break;
    case VpnState::paused:
      reconnectTimer_->stop();
      break;
    case VpnState::error:
    case VpnState::disconnected:
      scheduleReconnect();
      break;
    case VpnState::connecting:
      break;
  }
}

void HomeCoordinator::scheduleReconnect() {
  if (reconnectTimer_->isActive()) return;
  if (parts_.control.stopRequested()) return;
  if (selectedServer() == std::optional<std::string>("__direct__")) return;
  const std::size_t index = static_cast<std::size_t>(std::clamp(reconnectAttempt_, 0, 3));
  ++reconnectAttempt_;
  reconnectTimer_->start(kReconnectDelaysMs[index], [this] { detach(reconnectNow(), "a reconnect"); });
}

QCoro::Task<void> HomeCoordinator::reconnectNow() {
  QPointer<HomeCoordinator> self(this);
  const std::optional<VpnState> state = status();
  if (state == VpnState::connected || state == VpnState::connecting || state == VpnState::paused) co_return;
  if (parts_.control.stopRequested()) co_return;
  const bool stopped = co_await parts_.vpn.core().vpnPlatformChannel().isUserStopped();
  if (stopped || !self) co_return;
  const std::optional<std::string> avoid = parts_.control.lastAutoId();
  const std::optional<std::string> selection = selectedServer();
  try {
    if (isAutoOrGroupServerId(selection)) {
      co_await parts_.control.reconnectAvoiding(avoid, groupOfServerId(selection));
    } else {
      ConnectOptions options;
      options.userInitiated = false;
      co_await parts_.control.connect(options);
    }
  } catch (...) {
    // The next change of the status decides what follows.
  }
}

void HomeCoordinator::onDefaultServer(std::optional<std::string> previous, std::optional<std::string> next) {
  if (next) detach(maybeAutoConnect(), "auto-connect after a server choice");
  if (next != previous) {
    healthFailures_ = 0;
    reconnectAttempt_ = 0;
    parts_.control.resetAutoAttempt();
    reconnectTimer_->stop();
  }
}

QCoro::Task<void> HomeCoordinator::seedAutostartAfterFirstConnect() {
  QPointer<HomeCoordinator> self(this);
  SettingsServices& settings = parts_.vpn.settings();
  if (settings.appSettings().getAutostartSeeded()) co_return;
  co_await settings.appSettings().setAutostartSeeded();
  if (!self) co_return;
  if (!settings.launchOnBoot().value()) co_await settings.launchOnBoot().set(true);
}

}  // namespace ql
