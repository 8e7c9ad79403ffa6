#pragma once
// UplinkProbe over rtnetlink: RTM_GETROUTE asks the kernel which interface a
// packet to the address would leave through (what `ip route get` shows), and
// RTM_GETLINK reads that interface's link type (the value sysfs shows as
// /sys/class/net/<name>/type). Both answer for the network namespace of the
// calling thread.

#include "platform/uplink_probe.h"

#include <cstdint>
#include <optional>

namespace ql {

class NetlinkUplinkProbe : public UplinkProbe {
 public:
  std::optional<std::uint32_t> BestInterface(std::uint32_t ipv4) override;
  std::optional<std::uint32_t> InterfaceType(std::uint32_t ifIndex) override;
};

// Maps a Linux link type (ARPHRD_*) to its IANA interface type: loopback to
// software loopback, TUN devices, WireGuard and IP-in-IP/GRE/SIT to tunnel,
// Ethernet-framed links (also TAP, veth, bridges) to Ethernet.
std::uint32_t IanaTypeOfLinkType(unsigned short arphrd);

}  // namespace ql
