#pragma once
// Which network interface carries the machine's traffic to an address (its
// uplink), and what kind of interface that is. The helper service's engine
// monitor follows the uplink towards the VPN server and reconnects the engines
// when it moves to another interface.

#include <cstdint>
#include <memory>
#include <optional>

namespace ql {

// Interface kinds as IANA interface types (the numbering the routing APIs of
// most systems report). Implementations map their own link types onto these.
namespace iftype {
inline constexpr std::uint32_t kOther = 1;
inline constexpr std::uint32_t kEthernet = 6;
inline constexpr std::uint32_t kPpp = 23;
inline constexpr std::uint32_t kSoftwareLoopback = 24;
inline constexpr std::uint32_t kPropVirtual = 53;
inline constexpr std::uint32_t kWifi = 71;
inline constexpr std::uint32_t kTunnel = 131;
}  // namespace iftype

class UplinkProbe {
 public:
  virtual ~UplinkProbe() = default;
  // Index of the interface the system would send a packet to `ipv4` through
  // (address in network byte order); nullopt when there is no route or the
  // query fails.
  virtual std::optional<std::uint32_t> BestInterface(std::uint32_t ipv4) = 0;
  // IANA type of the interface; nullopt when it cannot be read.
  virtual std::optional<std::uint32_t> InterfaceType(std::uint32_t ifIndex) = 0;
};

// The probe of this system (the kernel's routing table and link list).
std::unique_ptr<UplinkProbe> MakeSystemUplinkProbe();

}  // namespace ql
