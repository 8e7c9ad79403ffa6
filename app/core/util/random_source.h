#pragma once

#include <cstdint>
#include <random>

namespace ql {

// Source of the random draws that pick among servers. Code that draws takes
// one so tests can fix the draws; the product uses a seeded generator too.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniformly drawn integer r with 0 <= r < bound. `bound` must be
  // positive; 0 gives 0.
  virtual std::uint64_t below(std::uint64_t bound) = 0;
};

// A 64-bit Mersenne Twister with its own uniform reduction (rejection
// sampling), so one seed gives the same draws with every standard library.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  // Seeded once from the system's entropy source.
  static SeededRandom fromEntropy();

  std::uint64_t below(std::uint64_t bound) override;

 private:
  std::mt19937_64 engine_;
};

}  // namespace ql
