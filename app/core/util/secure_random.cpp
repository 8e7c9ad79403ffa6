/*
 * Fills a string with random bytes from OpenSSL, or throws instead of returning it unfilled.
 */
#include "app/core/util/secure_random.h"

#include <openssl/rand.h>

#include <limits>
#include <stdexcept>

namespace ql {

std::string secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes takes an int length, so a larger count must fail before the cast.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  return bytes;
}

}  // namespace ql
