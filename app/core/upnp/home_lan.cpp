#include "app/core/upnp/home_lan.h"

#include "app/core/upnp/lan_interfaces.h"
#include "common/ip_address.h"

namespace ql {

std::optional<std::string> detectHomeLanSubnet(const NetworkInterfaceList& interfaces) {
  for (std::uint32_t address : lanAddresses(interfaces)) {
    if ((address >> 24) == 127) continue;
    if (isPrivateOrCgnatIpv4(address)) return Ipv4Prefix{address, 24}.networkText();
  }
  return std::nullopt;
}

std::optional<std::string> detectHomeLanSubnet() { return detectHomeLanSubnet(*MakeSystemNetworkInterfaceList()); }

}  // namespace ql
