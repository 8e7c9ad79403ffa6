#pragma once

#include <cstddef>
#include <string>

namespace ql {

// `count` bytes from the operating system's cryptographically secure random
// source (OpenSSL's RAND_bytes). Throws std::runtime_error when the source
// fails, which never passes off predictable bytes as key material.
std::string secureRandomBytes(std::size_t count);

}  // namespace ql
