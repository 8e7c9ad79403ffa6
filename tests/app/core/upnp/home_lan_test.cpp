#include "app/core/upnp/home_lan.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

NetworkInterfaceInfo interface(const char* name, std::vector<InterfaceIpv4> addresses, bool up = true,
                               bool loopback = false) {
  return {name, up, loopback, true, std::move(addresses)};
}

TEST(HomeLan, TheSlash24OfTheFirstPrivateLanAddress) {
  struct Case {
    const char* name;
    std::vector<NetworkInterfaceInfo> interfaces;
    std::optional<std::string> subnet;
  };
  const Case cases[] = {
      {"a home LAN", {interface("eth0", {{"192.168.1.37", 24}})}, "192.168.1.0/24"},
      {"whatever the prefix", {interface("eth0", {{"10.7.200.9", 8}})}, "10.7.200.0/24"},
      {"first private address wins",
       {interface("eth0", {{"45.67.89.10", 24}, {"172.20.5.6", 16}}), interface("wlan0", {{"192.168.1.2", 24}})},
       "172.20.5.0/24"},
      {"carrier-grade NAT address", {interface("eth0", {{"100.72.1.2", 10}})}, "100.72.1.0/24"},
      {"only public addresses", {interface("eth0", {{"45.67.89.10", 24}})}, std::nullopt},
      {"loopback is not a LAN", {interface("lo", {{"127.0.0.1", 8}}, true, true)}, std::nullopt},
      {"loopback address on another interface", {interface("dummy0", {{"127.0.0.2", 8}})}, std::nullopt},
      {"link-local is not a LAN",
       {interface("eth0", {{"169.254.7.1", 16}}), interface("eth1", {{"10.1.1.1", 24}})},
       "10.1.1.0/24"},
      {"an interface that is down",
       {interface("eth0", {{"192.168.5.5", 24}}, false), interface("wlan0", {{"192.168.1.2", 24}})},
       "192.168.1.0/24"},
      {"tunnels and virtual networks",
       {interface("tailscale0", {{"100.101.102.103", 32}}), interface("docker0", {{"172.17.0.1", 16}}),
        interface("br-0f1e2d3c", {{"172.18.0.1", 16}}), interface("virbr0", {{"192.168.122.1", 24}}),
        interface("veth12ab", {{"172.19.0.1", 16}}), interface("wg0", {{"10.66.0.1", 24}}),
        interface("WG1", {{"10.67.0.1", 24}}), interface("tun0", {{"10.8.0.1", 24}}),
        interface("tap0", {{"10.9.0.1", 24}}), interface("utun2", {{"10.10.0.1", 24}}),
        interface("ppp0", {{"10.11.0.1", 24}}), interface("quilvpn0", {{"172.19.0.1", 30}}),
        interface("quilvpn-tun", {{"172.19.1.1", 30}}), interface("enp3s0", {{"192.168.50.20", 24}})},
       "192.168.50.0/24"},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detectHomeLanSubnet(FixedNetworkInterfaceList(c.interfaces)), c.subnet);
  }
}

}  // namespace
}  // namespace ql
