#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(NetworkInterfaces, ReadsAndWritesDottedQuads) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"192.168.1.20", 0xC0A80114u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"1..2.3", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"1234.1.1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIpv4(c.text), c.value) << c.text;
    if (c.value) {
      EXPECT_EQ(formatIpv4(*c.value), c.text);
    }
  }
}

TEST(NetworkInterfaces, SubnetOfAnAddress) {
  EXPECT_EQ(ipv4Subnet({"192.168.1.20", 24}), "192.168.1.0/24");
  EXPECT_EQ(ipv4Subnet({"10.7.200.9", 12}), "10.0.0.0/12");
  EXPECT_EQ(ipv4Subnet({"172.20.0.1", 32}), "172.20.0.1/32");
  EXPECT_EQ(ipv4Subnet({"8.8.8.8", 0}), "0.0.0.0/0");
  EXPECT_EQ(ipv4Subnet({"not an address", 24}), "");
}

TEST(NetworkInterfaces, FixedListAnswersWhatItWasGiven) {
  FixedNetworkInterfaceList list({{"eth0", true, false, true, {{"192.168.1.20", 24}}}});
  ASSERT_EQ(list.interfaces().size(), 1u);
  EXPECT_EQ(list.interfaces()[0].ipv4[0].address, "192.168.1.20");
  list.set({});
  EXPECT_TRUE(list.interfaces().empty());
}

}  // namespace
}  // namespace ql
