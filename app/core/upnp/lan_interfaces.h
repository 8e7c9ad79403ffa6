#pragma once

#include "platform/network_interfaces.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ql {

// Interfaces that carry a tunnel or a virtual network, never the home LAN:
// names starting, in any letter case, with utun, tun, tap, wg or ppp, and on
// Linux also with tailscale, docker, br- (container networks), virbr
// (virtual machines), veth (container links) and quilvpn (this
// application's own VPN interface).
bool isTunnelInterfaceName(std::string_view name);

// The IPv4 addresses on the home LAN side of this machine, in the list's
// order: interfaces that are up, not loopback and not tunnels, without
// link-local addresses. (A loopback address lives on the loopback interface;
// tests give one to a LAN interface of a fixed list.)
std::vector<std::uint32_t> lanAddresses(const NetworkInterfaceList& interfaces);

}  // namespace ql
