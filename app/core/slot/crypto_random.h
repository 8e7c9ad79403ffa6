#pragma once

#include "app/core/util/random_source.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ql {

// Draws from the system's cryptographically secure generator (OpenSSL's
// RAND_bytes), for passwords and codes. Throws std::runtime_error when the
// generator fails.
class CryptoRandom final : public RandomSource {
 public:
  std::uint64_t below(std::uint64_t bound) override;
};

// `length` characters, each drawn uniformly from `alphabet`.
std::string randomText(RandomSource& random, std::size_t length, std::string_view alphabet);

// The letters of a slot's generated password, remote code, share ids and
// share tokens: no look-alikes (0/o, 1/l/i).
inline constexpr const char* kSlotCodeAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

}  // namespace ql
