#pragma once
// NetworkInterfaceList over getifaddrs(3): the interfaces of the calling
// thread's network namespace with their IPv4 addresses, netmasks turned into
// prefix lengths.

#include "platform/network_interfaces.h"

namespace ql {

class IfaddrsNetworkInterfaceList final : public NetworkInterfaceList {
 public:
  std::vector<NetworkInterfaceInfo> Interfaces() const override;
};

}  // namespace ql
