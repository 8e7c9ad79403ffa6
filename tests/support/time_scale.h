#pragma once

// How many times longer a test may wait for a condition than its bound
// says: QL_TEST_TIME_SCALE, a whole number of at least 1 (1 when unset).
// Under valgrind every step runs many times slower, and the bounds that
// suit an ordinary run would fail a test that is only slow there.

#include <cstdlib>

namespace ql::test {

inline int timeScale() {
  static const int scale = [] {
    const char* text = std::getenv("QL_TEST_TIME_SCALE");
    const long value = text ? std::strtol(text, nullptr, 10) : 1;
    return value >= 1 && value <= 1000 ? static_cast<int>(value) : 1;
  }();
  return scale;
}

}  // namespace ql::test
