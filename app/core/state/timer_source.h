#pragma once

#include "app/core/state/clock.h"
#include "app/core/state/lifetime.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

namespace ql {

// A single-shot timer behind an interface, so debounced work (delayed saves)
// can be driven by a hand-moved clock in tests.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  // (Re)starts the timer: `fire` runs once, `ms` from now, on the event loop;
  // an earlier start that has not fired yet is cancelled.
  virtual void start(qint64 ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class TimerSource {
 public:
  virtual ~TimerSource() = default;
  virtual std::unique_ptr<OneShotTimer> makeTimer() = 0;
};

// Real timers on the Qt event loop of the calling thread.
class QtTimerSource final : public TimerSource {
 public:
  std::unique_ptr<OneShotTimer> makeTimer() override;
  static QtTimerSource& instance();
};

// Timers that fire only when the test moves the clock with advance().
class ManualTimerSource final : public TimerSource {
 public:
  explicit ManualTimerSource(ManualClock& clock) : clock_(clock) {}
  ~ManualTimerSource() override;
  std::unique_ptr<OneShotTimer> makeTimer() override;

  // Moves the clock forward by `ms`, firing every due timer in deadline order
  // with the clock set to its deadline.
  void advance(qint64 ms);
  // Timers started and not yet fired or stopped.
  int pending() const { return static_cast<int>(due_.size()); }

 private:
  class Timer;
  friend class Timer;
  ManualClock& clock_;
  // deadline -> timer; a sequence number keeps equal deadlines in start order.
  std::multimap<std::pair<qint64, quint64>, Timer*> due_;
  quint64 seq_ = 0;
  Lifetime life_;
};

}  // namespace ql
