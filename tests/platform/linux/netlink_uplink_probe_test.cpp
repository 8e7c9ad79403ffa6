// The netlink probe against the real kernel routing table, inside a network
// namespace the test creates (so nothing of the machine's own network is seen
// or touched): a TUN device, a TAP device and loopback, with routes the test
// adds.
#include "platform/linux/netlink_uplink_probe.h"

#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <net/if.h>
#include <net/if_arp.h>
#include <sstream>
#include <string>

namespace ql {
namespace {

using test::InFreshNetns;

std::uint32_t Addr(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

std::string Describe(std::optional<std::uint32_t> v) { return v ? std::to_string(*v) : "none"; }

constexpr const char* kSetup =
    "ip link set lo up && "
    "ip tuntap add mode tun name qltun0 && ip link set qltun0 up && ip addr add 10.91.0.1/24 dev qltun0 && "
    "ip tuntap add mode tap name qltap0 && ip link set qltap0 up && ip addr add 10.92.0.1/24 dev qltap0 && "
    "ip route add blackhole 10.93.0.0/24";

std::string ProbeAll() {
  NetlinkUplinkProbe probe;
  std::ostringstream out;
  out << "tun_index " << if_nametoindex("qltun0") << "\n";
  out << "tap_index " << if_nametoindex("qltap0") << "\n";
  out << "lo_index " << if_nametoindex("lo") << "\n";
  auto tun = probe.BestInterface(Addr("10.91.0.5"));
  auto tap = probe.BestInterface(Addr("10.92.0.77"));
  auto local = probe.BestInterface(Addr("127.0.0.9"));
  out << "via_tun " << Describe(tun) << "\n";
  out << "via_tap " << Describe(tap) << "\n";
  out << "via_lo " << Describe(local) << "\n";
  out << "no_route " << Describe(probe.BestInterface(Addr("198.51.100.1"))) << "\n";
  out << "blackhole " << Describe(probe.BestInterface(Addr("10.93.0.4"))) << "\n";
  out << "type_tun " << Describe(tun ? probe.InterfaceType(*tun) : std::nullopt) << "\n";
  out << "type_tap " << Describe(tap ? probe.InterfaceType(*tap) : std::nullopt) << "\n";
  out << "type_lo " << Describe(local ? probe.InterfaceType(*local) : std::nullopt) << "\n";
  out << "type_missing " << Describe(probe.InterfaceType(999999)) << "\n";
  // A default route makes every other address go out of the TAP device.
  if (std::system("ip route add default dev qltap0") != 0) return out.str();
  out << "default " << Describe(probe.BestInterface(Addr("198.51.100.1"))) << "\n";
  return out.str();
}

TEST(NetlinkUplinkProbe, FollowsTheRoutingTableOfItsNamespace) {
  auto r = InFreshNetns(kSetup, &ProbeAll);
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  auto& m = *r;
  ASSERT_EQ(m.count("setup"), 0u) << "ip could not build the test namespace";
  ASSERT_NE(m["tun_index"], "0");
  ASSERT_NE(m["tap_index"], "0");
  EXPECT_EQ(m["via_tun"], m["tun_index"]);
  EXPECT_EQ(m["via_tap"], m["tap_index"]);
  EXPECT_EQ(m["via_lo"], m["lo_index"]);
  EXPECT_EQ(m["no_route"], "none");
  EXPECT_EQ(m["blackhole"], "none");
  EXPECT_EQ(m["type_tun"], std::to_string(iftype::kTunnel));
  EXPECT_EQ(m["type_tap"], std::to_string(iftype::kEthernet));
  EXPECT_EQ(m["type_lo"], std::to_string(iftype::kSoftwareLoopback));
  EXPECT_EQ(m["type_missing"], "none");
  EXPECT_EQ(m["default"], m["tap_index"]);
}

TEST(NetlinkUplinkProbe, MapsLinkTypesToInterfaceKinds) {
  struct Case {
    unsigned short arphrd;
    std::uint32_t iana;
  };
  const Case cases[] = {
      {ARPHRD_LOOPBACK, iftype::kSoftwareLoopback},
      {ARPHRD_NONE, iftype::kTunnel},
      {ARPHRD_TUNNEL, iftype::kTunnel},
      {ARPHRD_SIT, iftype::kTunnel},
      {ARPHRD_IPGRE, iftype::kTunnel},
      {ARPHRD_ETHER, iftype::kEthernet},
      {ARPHRD_IEEE80211, iftype::kWifi},
      {ARPHRD_PPP, iftype::kPpp},
      {ARPHRD_INFINIBAND, iftype::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(IanaTypeOfLinkType(c.arphrd), c.iana) << "ARPHRD " << c.arphrd;
}

}  // namespace
}  // namespace ql
