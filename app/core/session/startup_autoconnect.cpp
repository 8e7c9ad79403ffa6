/*
 * Brings the VPN up at launch without any user interface. start() checks the setting and hands
 * run() to the core as a detached task; run() first asks the host about the boot profile and only
 * then goes through attempts(), which reads the state, connects and polls. The object may be
 * destroyed while a coroutine is suspended, so run() and attempts() hold a life token and check it
 * after waiting, before they touch members again. The pending and succeeded flags live in the VPN
 * container and carry the outcome out of here.
 */
#include "app/core/session/startup_autoconnect.h"

#include "app/core/providers/vpn_services.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/state/timer_wait.h"
#include "app/core/vpn_control/first_within.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <optional>

namespace ql {
namespace {

// A tunnel that is still connecting or is paused counts as up, so the loop ends instead of
// connecting over it.
bool isUp(VpnState s) { return s == VpnState::connected || s == VpnState::connecting || s == VpnState::paused; }

// The first state of the stream, as a promise completed by a watcher (made
// here, outside any coroutine: the closure owns the promise).
Subscription firstStateInto(const Observable<AsyncValue<VpnState>>& status,
                            std::shared_ptr<QPromise<VpnState>> promise) {
  // Shared by all calls of the closure: the status can change many times, but the promise may be
  // finished just once. States with neither an error nor a value are passed over.
  auto decided = std::make_shared<bool>(false);
  return status.subscribe([promise, decided](const AsyncValue<VpnState>&, const AsyncValue<VpnState>& now) {
    if (*decided) return;
    if (now.hasError()) {
      *decided = true;
      promise->setException(now.error);
      promise->finish();
    } else if (now.isReady() && now.value) {
      *decided = true;
      promise->addResult(*now.value);
      promise->finish();
    }
  });
}

QCoro::Task<VpnState> firstStreamState(VpnServices& vpn) {
  const Observable<AsyncValue<VpnState>>& status = vpn.vpnStatus();
  if (status.get().isReady() && status.get().value) {
    const VpnState now = *status.get().value;
    co_return now;
  }
  if (status.get().hasError()) std::rethrow_exception(status.get().error);
  auto promise = std::make_shared<QPromise<VpnState>>();
  promise->start();
  QFuture<VpnState> first = promise->future();
  // Kept in a named variable so that the subscription lives in the coroutine frame until the
  // future is finished; a temporary would be gone before the await.
  const Subscription watching = firstStateInto(status, promise);
  co_await first;
  co_return first.result();
}

// The same flag the settings store reads for the active slot.
bool autoConnectOn(VpnServices& vpn) { return vpn.settings().settingsStore().get(settings::kAutoConnectOnLaunch); }

// Clears the pending flag and the running mark on every way out; the mark
// only while its object is still there.
struct Finish {
  VpnServices& vpn;
  bool& running;
  LifeToken token;
  ~Finish() {
    if (token.alive()) running = false;
    // Written without a token check: the container is not part of the StartupAutoconnect object
    // and has to outlive the loop.
    vpn.vpnStartupAutoconnectPending().set(false);
  }
};

}  // namespace

StartupAutoconnect::StartupAutoconnect(VpnController& controller, VpnServices& vpn, TimerSource& timers)
    : controller_(controller), vpn_(vpn), timers_(timers) {}

StartupAutoconnect::~StartupAutoconnect() = default;

void StartupAutoconnect::start() {
  if (!autoConnectOn(vpn_)) return;
  // Set before run() is called. A QCoro task starts executing at once, so a loop that ended
  // without suspending would clear the flag first and this line would then leave it set for good.
  vpn_.vpnStartupAutoconnectPending().set(true);
  vpn_.core().runDetached(run(), "the pre-UI auto-connect");
}

QCoro::Task<void> StartupAutoconnect::log(QString message) {
  co_await vpn_.core().vpnPlatformChannel().appLog(kLogTag, message);
}

QCoro::Task<VpnState> StartupAutoconnect::readState(bool first) {
  VpnFace& host = vpn_.core().vpnPlatformChannel();
  if (first) {
    try {
      // An empty result falls through to the host's status below, just as an exception does.
      std::optional<VpnState> state = co_await firstWithin(firstStreamState(vpn_), kFirstStatusLimitMs, timers_);
      if (state) co_return *state;
    } catch (...) {
      // Asked of the host below.
    }
  } else {
    try {
      const VpnState state = co_await host.getStatus();
      co_return state;
    } catch (...) {
      // Asked once more below.
    }
  }
  try {
    const VpnState state = co_await host.getStatus();
    co_return state;
  } catch (...) {
    // A state that cannot be read counts as down, so the attempt goes on to connect rather than
    // ending the loop.
    co_return VpnState::disconnected;
  }
}

QCoro::Task<void> StartupAutoconnect::run() {
  const LifeToken token = life_.token();
  running_ = true;
  // Made before the first await, so that every later return or exception passes through its
  // destructor.
  const Finish finish{vpn_, running_, token};
  VpnFace& host = vpn_.core().vpnPlatformChannel();
  bool bootEnabled = false;
  try {
    const BootVpnProfile boot = co_await host.getBootVpn();
    bootEnabled = boot.enabled;
  } catch (...) {
    // No answer about the boot profile: the attempts decide.
  }
  if (token.gone()) co_return;
  if (bootEnabled) {
    // The boot profile counts as success without reading the tunnel's state, and no connect is
    // made from here.
    vpn_.vpnStartupAutoconnectSucceeded().set(true);
    co_await log(QStringLiteral("startup: системная boot-служба уже управляет VPN"));
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await attempts();
  } catch (...) {
    // Kept for after the handler, because C++ allows no co_await inside a catch block and logging
    // needs one.
    failure = std::current_exception();
  }
  if (token.gone()) co_return;
  if (failure) {
    co_await log(QStringLiteral("startup autoconnect failed: ") + QString::fromStdString(describeError(failure)));
  }
}

QCoro::Task<void> StartupAutoconnect::attempts() {
  const LifeToken token = life_.token();
  VpnFace& host = vpn_.core().vpnPlatformChannel();
  bool connectCalled = false;
  // The delays are added to the time an attempt itself takes. If connect returns but the tunnel
  // never comes up, six polls of 2 s use 12 s, so the second attempt begins at least 12 + 3 = 15 s
  // after the first.
  for (std::size_t i = 0; i < kAttemptDelaysMs.size(); ++i) {
    if (token.gone()) co_return;
    if (i > 0) co_await waitOn(timers_, kAttemptDelaysMs[i]);
    if (token.gone()) co_return;
    // Looked at again in each attempt, since the setting or the user's wish can change during a
    // delay of up to a minute.
    if (!autoConnectOn(vpn_) || controller_.userDisconnected()) co_return;
    // The host is asked about a user stop only after an earlier attempt got as far as connect;
    // attempts skipped for want of a server do not count.
    if (connectCalled) {
      const bool stopped = co_await host.isUserStopped();
      if (token.gone() || stopped) co_return;
    }
    const VpnState state = co_await readState(i == 0);
    if (token.gone()) co_return;
    if (isUp(state)) {
      vpn_.vpnStartupAutoconnectSucceeded().set(true);
      co_return;
    }
    // A missing server uses up this attempt but does not end the loop, so a server chosen during a
    // later delay is still picked up.
    if (!vpn_.settings().defaultServerId().value()) {
      co_await log(QStringLiteral("startup: defaultServerId=null; повторю проверку без UI"));
      continue;
    }
    std::exception_ptr failure;
    bool permissionDenied = false;
    bool cameUp = false;
    ConnectOptions options;
    options.freshConfig = true;
    options.userInitiated = false;
    try {
      co_await controller_.connect(options);
      // Each round waits before it reads, and the loop stops at the first state that counts as up.
      for (int poll = 0; poll < kPolls && !cameUp; ++poll) {
        token.ensure();
        co_await waitOn(timers_, kPollGapMs);
        token.ensure();
        const VpnState now = co_await host.getStatus();
        cameUp = isUp(now);
      }
    } catch (const VpnPermissionDenied&) {
      permissionDenied = true;
    } catch (...) {
      failure = std::current_exception();
    }
    // The catch blocks above lead here too, so the token is checked before any member is used
    // again.
    if (token.gone()) co_return;
    if (cameUp) {
      vpn_.vpnStartupAutoconnectSucceeded().set(true);
      co_return;
    }
    // Ends the loop, unlike other failures: the permission waits for the user, and further
    // attempts would not supply it.
    if (permissionDenied) {
      co_await log(QStringLiteral("startup: VPN-разрешение ожидает действия пользователя"));
      co_return;
    }
    if (failure) {
      co_await log(QStringLiteral("startup retry: ") + QString::fromStdString(describeError(failure)));
    } else {
      co_await log(QStringLiteral("startup: VPN не подтвердил connecting; повторю попытку"));
    }
    connectCalled = true;
  }
}

}  // namespace ql
