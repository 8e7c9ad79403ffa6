#pragma once

#include "app/core/state/monotonic_clock.h"

#include <QtGlobal>

namespace ql {

// Source of wall-clock time, injected wherever timing logic decides something
// (liveness windows, schedules) so tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual qint64 nowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override;
  // One shared instance for code that is not given a clock.
  static SystemClock& instance();
};

// A clock that only moves when told to. It stands in for the monotonic clock
// too (both read the same value), so a test that moves it through a
// ManualTimerSource moves every interval with the timers; a test that needs
// wall time to jump apart from elapsed time gives each its own ManualClock.
class ManualClock final : public Clock, public MonotonicClock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000) : now_(startMs) {}
  qint64 nowMs() const override { return now_; }
  qint64 elapsedMs() const override { return now_; }
  void set(qint64 ms) { now_ = ms; }
  void advance(qint64 ms) { now_ += ms; }

 private:
  qint64 now_;
};

}  // namespace ql
