#include "app/core/state/clock.h"

#include <QDateTime>

namespace ql {

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace ql
