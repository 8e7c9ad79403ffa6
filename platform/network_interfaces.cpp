#include "platform/network_interfaces.h"

namespace ql {

std::string Ipv4Subnet(const InterfaceIpv4& address) {
  const auto value = parseIpv4(address.address);
  if (!value) return {};
  const int length = address.prefixLength < 0 ? 0 : (address.prefixLength > 32 ? 32 : address.prefixLength);
  return Ipv4Prefix{*value, length}.networkText();
}

}  // namespace ql
