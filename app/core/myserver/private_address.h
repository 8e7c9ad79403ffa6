#pragma once

#include <string_view>

namespace ql {

// Whether an IPv4 address text lies in a private, loopback, link-local or
// carrier-grade NAT range (10/8, 127/8, 192.168/16, 172.16/12, 100.64/10,
// 169.254/16). Only an address as parseIpv4 (common/ip_address.h) reads it
// qualifies: IPv6 texts, host names and parts that are not plain decimal
// numbers 0..255 are false.
bool isPrivateOrCgnat(std::string_view address);

}  // namespace ql
