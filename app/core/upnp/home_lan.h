#pragma once

#include "platform/network_interfaces.h"

#include <optional>
#include <string>

namespace ql {

// The /24 home LAN of this machine, "192.168.1.0/24": the network of the
// first private or carrier-grade NAT address among lanAddresses. None when
// no address qualifies.
std::optional<std::string> detectHomeLanSubnet(const NetworkInterfaceList& interfaces);
// The same over the system's interfaces.
std::optional<std::string> detectHomeLanSubnet();

}  // namespace ql
