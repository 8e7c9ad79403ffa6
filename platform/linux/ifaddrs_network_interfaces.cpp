#include "platform/linux/ifaddrs_network_interfaces.h"

#include <arpa/inet.h>
#include <bit>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace ql {

std::vector<NetworkInterfaceInfo> IfaddrsNetworkInterfaceList::Interfaces() const {
  std::vector<NetworkInterfaceInfo> out;
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return out;
  for (const ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
    const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    int prefix = 0;
    if (a->ifa_netmask != nullptr) {
      // A netmask is contiguous ones from the top; count them.
      const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
      prefix = std::countl_one(mask);
    }
    NetworkInterfaceInfo* entry = nullptr;
    for (auto& known : out) {
      if (known.name == a->ifa_name) entry = &known;
    }
    if (entry == nullptr) {
      entry = &out.emplace_back();
      entry->name = a->ifa_name;
      entry->up = (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0;
      entry->loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      entry->multicast = (a->ifa_flags & IFF_MULTICAST) != 0;
    }
    entry->ipv4.push_back({formatIpv4(address), prefix});
  }
  freeifaddrs(head);
  return out;
}

std::unique_ptr<NetworkInterfaceList> MakeSystemNetworkInterfaceList() {
  return std::make_unique<IfaddrsNetworkInterfaceList>();
}

}  // namespace ql
