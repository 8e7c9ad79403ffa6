#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ql {

class NetworkInterfaceList;

// Where a slot's server is reached from other machines.
struct ServerAddresses {
  // "http://<IPv4>:<port>" of the local network: 192.168.x.x first, then
  // the other private addresses, then those of virtual adapters.
  std::vector<std::string> lan;
  // "t:<IPv4>:<port>" of VPN tunnel interfaces (tun, utun, wg, ipsec).
  std::vector<std::string> tunnel;
  bool operator==(const ServerAddresses&) const = default;
};

// The private IPv4 addresses of the machine's interfaces for `port`.
// Loopback interfaces and addresses are skipped, and so are the other tunnel
// kinds (tap, ppp, mobile data, ...). Never fails: a list that cannot be read
// gives nothing. `loopbackAsLan`: loopback addresses count as addresses of the
// local network, after the private ones (several devices of a test on one
// machine); never in the product.
ServerAddresses enumerateAddresses(const NetworkInterfaceList& interfaces, int port, bool loopbackAsLan = false);

// 10/8, 172.16/12 and 192.168/16; the text must have exactly four parts.
bool isPrivateV4(std::string_view address);

}  // namespace ql
