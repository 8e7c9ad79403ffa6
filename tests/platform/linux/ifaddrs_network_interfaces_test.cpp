// The interface list against the kernel, inside a network namespace the test
// creates: a veth pair with two addresses on one end, a second pair with an
// address on an end taken down, a TUN device without a reader (no carrier)
// and loopback.
#include "platform/linux/ifaddrs_network_interfaces.h"

#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ql {
namespace {

using test::InFreshNetns;

constexpr const char* kSetup =
    "ip link set lo up && "
    "ip link add qlv0 type veth peer name qlv1 && ip link set qlv0 up && ip link set qlv1 up && "
    "ip addr add 10.92.0.1/24 dev qlv0 && ip addr add 192.168.77.5/16 dev qlv0 && "
    "ip link add qlv2 type veth peer name qlv3 && ip addr add 10.93.1.1/30 dev qlv2 && "
    "ip tuntap add mode tun name qltun0 && ip link set qltun0 up && ip addr add 172.20.0.1/32 dev qltun0";

std::string ListAll() {
  std::ostringstream out;
  for (const auto& i : IfaddrsNetworkInterfaceList().Interfaces()) {
    out << i.name << " " << (i.up ? "up" : "down") << (i.loopback ? " loopback" : "")
        << (i.multicast ? " multicast" : "");
    for (const auto& a : i.ipv4) out << " " << a.address << "/" << a.prefixLength;
    out << "\n";
  }
  return out.str();
}

TEST(IfaddrsNetworkInterfaceList, ListsTheIpv4InterfacesOfItsNamespace) {
  auto r = InFreshNetns(kSetup, &ListAll);
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  auto& m = *r;
  ASSERT_EQ(m.count("setup"), 0u) << "ip could not build the test namespace";
  EXPECT_EQ(m["lo"], "up loopback 127.0.0.1/8");
  EXPECT_EQ(m["qlv0"], "up multicast 10.92.0.1/24 192.168.77.5/16");
  EXPECT_EQ(m["qlv2"], "down multicast 10.93.1.1/30");
  // Up but without a carrier (nobody reads the TUN device): not usable.
  ASSERT_EQ(m.count("qltun0"), 1u);
  EXPECT_EQ(m["qltun0"].substr(0, 5), "down ");
  EXPECT_NE(m["qltun0"].find("172.20.0.1/32"), std::string::npos);
  // No IPv4 address: not listed.
  EXPECT_EQ(m.count("qlv1"), 0u);
  EXPECT_EQ(m.count("qlv3"), 0u);
  EXPECT_EQ(m.size(), 4u);
}

}  // namespace
}  // namespace ql
