#include "app/core/util/random_source.h"

#include <limits>

namespace ql {

SeededRandom SeededRandom::fromEntropy() {
  std::random_device device;
  const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return SeededRandom(seed);
}

std::uint64_t SeededRandom::below(std::uint64_t bound) {
  if (bound <= 1) return 0;
  // Draws in the top partial block of the 64-bit range would favour small
  // results; they are thrown away and drawn again.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = max - (max % bound + 1) % bound;
  std::uint64_t x = engine_();
  while (x > limit) x = engine_();
  return x % bound;
}

}  // namespace ql
