#include "app/core/myserver/private_address.h"

#include "common/ip_address.h"

namespace ql {

bool isPrivateOrCgnat(std::string_view address) {
  // The one strict reader: a lenient one took "+10.0.0.1", "010.0.0.1" or
  // "10.evil.example.com" for private addresses.
  const std::optional<std::uint32_t> parsed = parseIpv4(address);
  return parsed && isPrivateOrCgnatIpv4(*parsed);
}

}  // namespace ql
