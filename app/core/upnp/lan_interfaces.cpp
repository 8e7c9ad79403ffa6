#include "app/core/upnp/lan_interfaces.h"

#include "common/ip_address.h"

#include <array>

namespace ql {

bool isTunnelInterfaceName(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kPrefixes = {
      "utun", "tun", "tap", "wg", "ppp", "tailscale", "docker", "br-", "virbr", "veth", "quilvpn"};
  for (std::string_view prefix : kPrefixes) {
    if (name.size() < prefix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == prefix[i];
    }
    if (same) return true;
  }
  return false;
}

std::vector<std::uint32_t> lanAddresses(const NetworkInterfaceList& interfaces) {
  std::vector<std::uint32_t> out;
  for (const NetworkInterfaceInfo& i : interfaces.Interfaces()) {
    if (!i.up || i.loopback || isTunnelInterfaceName(i.name)) continue;
    for (const InterfaceIpv4& a : i.ipv4) {
      const auto address = parseIpv4(a.address);
      if (!address) continue;
      // Link-local addresses never lead to the router.
      if ((*address >> 16) == 0xA9FE) continue;
      out.push_back(*address);
    }
  }
  return out;
}

}  // namespace ql
