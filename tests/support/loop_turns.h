#pragma once

// Letting a test's Qt event loop run: for a while, a few turns, or until a
// condition holds.

#include "tests/support/coro_wait.h"
#include "tests/support/time_scale.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace ql::test {

// Completes after `ms` on the event loop (0: on the next turn).
inline QCoro::Task<void> sleepMs(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

inline QCoro::Task<void> nextTurn() { return sleepMs(0); }

// Runs the loop for `turns` turns (to check that nothing more happens).
inline void spinTurns(int turns) {
  for (int i = 0; i < turns; ++i) waitFor(nextTurn());
}

// Runs the loop until `done` holds or `limitMs` pass; work that finishes on
// another thread (store writes) is waited for by time, not by turns.
template <typename Pred>
bool spinUntil(Pred done, int limitMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  const qint64 limit = qint64(limitMs) * timeScale();
  while (!done() && clock.elapsed() < limit) waitFor(sleepMs(1));
  return done();
}

}  // namespace ql::test
