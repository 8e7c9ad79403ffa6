#pragma once
// This machine's network interfaces with their IPv4 addresses and prefix
// lengths: what the file server advertises and offers on the LAN, where LAN
// discovery and port mapping look for the home network, and which addresses
// count as the machine's own. Everything that needs the list is given one,
// so tests hand in a fixed list and never read the real network.

#include "common/ip_address.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct InterfaceIpv4 {
  std::string address;   // dotted quad, "192.168.1.20"
  int prefixLength = 0;  // 0..32: 24 for 255.255.255.0
  bool operator==(const InterfaceIpv4&) const = default;
};

struct NetworkInterfaceInfo {
  std::string name;  // as the system names it: "eth0", "wlan0", "lo"
  bool up = false;   // administratively up and running
  bool loopback = false;
  bool multicast = false;  // can send and receive multicast (LAN discovery)
  std::vector<InterfaceIpv4> ipv4;
  bool operator==(const NetworkInterfaceInfo&) const = default;
};

class NetworkInterfaceList {
 public:
  virtual ~NetworkInterfaceList() = default;
  // Every interface that has at least one IPv4 address, in the system's
  // order; empty when the list cannot be read.
  virtual std::vector<NetworkInterfaceInfo> Interfaces() const = 0;
};

// The list given at construction (tests, and callers that already know it).
class FixedNetworkInterfaceList final : public NetworkInterfaceList {
 public:
  explicit FixedNetworkInterfaceList(std::vector<NetworkInterfaceInfo> list = {}) : list_(std::move(list)) {}
  std::vector<NetworkInterfaceInfo> Interfaces() const override { return list_; }
  void Set(std::vector<NetworkInterfaceInfo> list) { list_ = std::move(list); }

 private:
  std::vector<NetworkInterfaceInfo> list_;
};

// The list of this system, read anew on every call.
std::unique_ptr<NetworkInterfaceList> MakeSystemNetworkInterfaceList();

// The network an address belongs to, "192.168.1.0/24"; empty when the
// address is not a dotted quad (parseIpv4 of common/ip_address.h reads it).
std::string Ipv4Subnet(const InterfaceIpv4& address);

}  // namespace ql
