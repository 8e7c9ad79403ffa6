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
  // Microseconds since the Unix epoch, for records that keep them (the
  // error log); a clock without them counts whole milliseconds.
  virtual qint64 nowUs() const { return nowMs() * 1000; }
};

class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override;
  qint64 nowUs() const override;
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
  qint64 nowUs() const override { return now_ * 1000 + extraUs_; }
  qint64 elapsedMs() const override { return now_; }
  void set(qint64 ms) {
    now_ = ms;
    extraUs_ = 0;
  }
  // Wall time to the microsecond; the millisecond readings see it cut down.
  void setUs(qint64 us) {
    now_ = us / 1000;
    extraUs_ = us % 1000;
  }
  void advance(qint64 ms) { now_ += ms; }

 private:
  qint64 now_;
  qint64 extraUs_ = 0;  // microseconds past now_, for nowUs() only
};

}  // namespace ql
