#pragma once

#include "app/core/state/lifetime.h"
#include "app/core/state/timer_source.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ql {

// Runs an action periodically (the update re-check). `start` arms the timer
// when none is armed; there is no run at start. A tick is skipped while the
// previous run is still going; failures of the action are ignored.
class UpdateRecheckService {
 public:
  using Action = std::function<QCoro::Task<void>()>;
  static constexpr std::chrono::seconds kPeriod{10'800};

  UpdateRecheckService(Action action, TimerSource& timers, std::chrono::milliseconds period = kPeriod);
  ~UpdateRecheckService();

  void start();
  void stop();
  bool isArmed() const { return armed_; }
  bool isRunning() const { return running_; }

 private:
  void tick();
  void arm();

  Action action_;
  TimerSource& timers_;
  std::chrono::milliseconds period_;
  std::unique_ptr<OneShotTimer> timer_;
  bool armed_ = false;
  bool running_ = false;
  Lifetime life_;
};

}  // namespace ql
