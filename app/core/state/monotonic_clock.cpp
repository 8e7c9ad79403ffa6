#include "app/core/state/monotonic_clock.h"

#include <chrono>

namespace ql {

qint64 SteadyClock::elapsedMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SteadyClock& SteadyClock::instance() {
  static SteadyClock clock;
  return clock;
}

}  // namespace ql
