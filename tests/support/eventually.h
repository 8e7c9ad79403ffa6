#pragma once

// Polls a condition until it holds or a generous limit passes, for tests that
// wait on another thread or process. Returns the condition's last answer.

#include "tests/support/time_scale.h"

#include <chrono>
#include <thread>

namespace ql::test {

template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit * timeScale();
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

}  // namespace ql::test
