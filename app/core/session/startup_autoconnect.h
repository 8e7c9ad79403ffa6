#pragma once

#include "app/core/host/vpn_state.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <memory>

namespace ql {

class TimerSource;
class VpnController;
class VpnServices;

// The connection attempt start-up makes before any screen exists, when the
// active account asks for one ("quilvpn.app.auto_connect_on_launch.v1").
// Up to 8 attempts, started 0, 3, 5, 8, 13, 20, 30 and 60 s after the one
// before (the last 139 s after the first); each reads the tunnel's state,
// connects when it is down and a server is chosen, and polls the host's
// status 6 times 2 s apart after a connect. The start-up flags of the VPN
// container tell the home screen what happened: pending while it runs,
// succeeded once the tunnel was found up (or run by the boot profile).
// Its lines go to the host's log with the tag "AutoConnect".
class StartupAutoconnect {
 public:
  static constexpr std::array<qint64, 8> kAttemptDelaysMs{0, 3000, 5000, 8000, 13000, 20000, 30000, 60000};
  static constexpr qint64 kFirstStatusLimitMs = 8000;
  static constexpr int kPolls = 6;
  static constexpr qint64 kPollGapMs = 2000;
  static inline const QString kLogTag = QStringLiteral("AutoConnect");

  // All three must outlive the attempt loop.
  StartupAutoconnect(VpnController& controller, VpnServices& vpn, TimerSource& timers);
  ~StartupAutoconnect();

  // When the active account's flag is on: sets the pending flag and starts
  // the loop without waiting for it; otherwise nothing (no host call).
  void start();
  // The loop itself; the pending flag is cleared on every way out.
  QCoro::Task<void> run();
  // Whether the loop runs now.
  bool running() const { return running_; }

 private:
  QCoro::Task<void> attempts();
  QCoro::Task<void> log(QString message);
  // The state for an attempt: the first value of the status stream (at most
  // 8 s) in the first, the host's status later; the host's status once more
  // when that fails, else disconnected.
  QCoro::Task<VpnState> readState(bool first);

  VpnController& controller_;
  VpnServices& vpn_;
  TimerSource& timers_;
  bool running_ = false;
  Lifetime life_;
};

}  // namespace ql
