#pragma once

#include <QtGlobal>

namespace ql {

// Source of elapsed time that never jumps: intervals (inactivity, periodic
// duties, rate limits within a run) are measured on it, so a change of the
// system clock neither fires nor postpones them. Its zero is arbitrary; only
// differences mean something. Wall time, for stamps that are stored or shown,
// comes from `Clock` (clock.h). `ManualClock` is the hand-moved double of
// both, so one test clock drives a timer source and the intervals alike.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Milliseconds since an arbitrary fixed point (the same for the whole run).
  virtual qint64 elapsedMs() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  qint64 elapsedMs() const override;
  // One shared instance for code that is not given a clock.
  static SteadyClock& instance();
};

}  // namespace ql
