#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(NetworkInterfaces, SubnetOfAnAddress) {
  EXPECT_EQ(Ipv4Subnet({"192.168.1.20", 24}), "192.168.1.0/24");
  EXPECT_EQ(Ipv4Subnet({"10.7.200.9", 12}), "10.0.0.0/12");
  EXPECT_EQ(Ipv4Subnet({"172.20.0.1", 32}), "172.20.0.1/32");
  EXPECT_EQ(Ipv4Subnet({"8.8.8.8", 0}), "0.0.0.0/0");
  EXPECT_EQ(Ipv4Subnet({"not an address", 24}), "");
}

TEST(NetworkInterfaces, FixedListAnswersWhatItWasGiven) {
  FixedNetworkInterfaceList list({{"eth0", true, false, true, {{"192.168.1.20", 24}}}});
  ASSERT_EQ(list.Interfaces().size(), 1u);
  EXPECT_EQ(list.Interfaces()[0].ipv4[0].address, "192.168.1.20");
  list.Set({});
  EXPECT_TRUE(list.Interfaces().empty());
}

}  // namespace
}  // namespace ql
