#include "app/core/slot/crypto_random.h"

#include "app/core/util/secure_random.h"

#include <cstring>
#include <limits>

namespace ql {

std::uint64_t CryptoRandom::below(std::uint64_t bound) {
  if (bound == 0) return 0;
  // Rejection sampling: draws above the largest multiple of `bound` are
  // thrown away, so every remainder is equally likely.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  while (true) {
    std::uint64_t draw = 0;
    const std::string bytes = secureRandomBytes(sizeof draw);
    std::memcpy(&draw, bytes.data(), sizeof draw);
    if (draw < limit) return draw % bound;
  }
}

std::string randomText(RandomSource& random, std::size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[random.below(alphabet.size())]);
  return out;
}

}  // namespace ql
