// The default gateways against the kernel, inside network namespaces the
// test creates: two links with a default route each (different metrics), a
// default route straight onto a link, and a route that is not a default one.
#include "platform/linux/proc_route_default_gateways.h"

#include "common/ip_address.h"
#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

using test::InFreshNetns;

std::string ListGateways() {
  std::string out = "gateways";
  for (std::uint32_t g : ProcRouteDefaultGatewayList().Gateways()) out += " " + formatIpv4(g);
  return out + "\n";
}

TEST(ProcRouteDefaultGatewayList, ListsTheGatewaysOfTheDefaultRoutesBestFirst) {
  const auto r = InFreshNetns(
      "ip link set lo up && "
      "ip link add qlv0 type veth peer name qlv1 && ip link set qlv0 up && ip link set qlv1 up && "
      "ip addr add 10.92.0.1/24 dev qlv0 && "
      "ip link add qlv2 type veth peer name qlv3 && ip link set qlv2 up && ip link set qlv3 up && "
      "ip addr add 10.93.0.1/24 dev qlv2 && "
      "ip route add default via 10.92.0.254 metric 200 && "
      "ip route add default via 10.93.0.254 metric 50 && "
      "ip route add default dev qlv0 metric 10 && "
      "ip route add 8.8.8.0/24 via 10.92.0.253",
      &ListGateways);
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  ASSERT_EQ(r->count("setup"), 0u) << "ip could not build the test namespace";
  EXPECT_EQ(r->at("gateways"), "10.93.0.254 10.92.0.254");
}

TEST(ProcRouteDefaultGatewayList, NoDefaultRouteNoGateway) {
  const auto r = InFreshNetns(
      "ip link set lo up && ip link add qlv0 type veth peer name qlv1 && ip link set qlv0 up && "
      "ip link set qlv1 up && ip addr add 10.92.0.1/24 dev qlv0",
      &ListGateways);
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  ASSERT_EQ(r->count("setup"), 0u) << "ip could not build the test namespace";
  EXPECT_EQ(r->at("gateways"), "");
  EXPECT_TRUE(ProcRouteDefaultGatewayList("/nonexistent/route").Gateways().empty());
}

}  // namespace
}  // namespace ql
