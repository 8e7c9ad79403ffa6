#pragma once

#include "app/core/state/timer_source.h"

#include <QCoro/QCoroTask>

namespace ql {

// Completes `ms` from now on a timer of `timers` (a hand-moved clock in
// tests). The timer lives in the waiting frame: destroying the frame stops
// it.
QCoro::Task<void> waitOn(TimerSource& timers, qint64 ms);

}  // namespace ql
