#include "common/ip_address.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(IpAddress, ReadsAndWritesOnlyPlainDottedQuads) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"192.168.1.20", 0xC0A80114u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"10.0.100.9", 0x0A006409u},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"1..2.3", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"1.2.3.4\n", std::nullopt},
      {"1234.1.1.1", std::nullopt},
      // Leading zeros read as octal elsewhere ("010" is 8 to inet_aton).
      {"010.1.1.1", std::nullopt},
      {"192.168.1.01", std::nullopt},
      {"00.1.1.1", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.-4", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"2130706433", std::nullopt},
      {"1.2.3.4/24", std::nullopt},
      {"::ffff:1.2.3.4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseIpv4(c.text), c.value);
    if (c.value) {
      EXPECT_EQ(formatIpv4(*c.value), c.text);
    }
  }
  EXPECT_EQ(parseIpv4(std::string_view("1.2.3.4\0", 8)), std::nullopt);
}

TEST(IpAddress, ReadsIpv4NetworksWithAPrefixLength) {
  struct Case {
    const char* text;
    const char* network;  // nullptr: refused
  };
  const Case cases[] = {
      {"10.66.0.0/24", "10.66.0.0/24"},
      {"10.66.0.1/24", "10.66.0.0/24"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"255.255.255.255/32", "255.255.255.255/32"},
      {"192.168.1.37/24", "192.168.1.0/24"},
      {"10.7.200.9/12", "10.0.0.0/12"},
      {"192.168.010.0/24", nullptr},
      {"10.66.0.0", nullptr},
      {"10.66.0.0/33", nullptr},
      {"10.66.0.256/24", nullptr},
      {"10.66.0/24", nullptr},
      {"10.66.0.0.0/24", nullptr},
      {" 10.66.0.0/24", nullptr},
      {"10.66.0.0/24 ", nullptr},
      {"10.66.0.0/24\r", nullptr},
      {"10.66.0.0/-1", nullptr},
      {"10.66.0.0/+8", nullptr},
      {"10.66.0.0/", nullptr},
      {"10.66.0.0/024", nullptr},
      {"10.66.0.0/100", nullptr},
      {"10.66.0.0/24/8", nullptr},
      {"1000.1.1.1/8", nullptr},
      {"fd00::/64", nullptr},
      {"", nullptr},
      {"10.66.0.0/24;drop", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parseIpv4Prefix(c.text);
    if (c.network == nullptr) {
      EXPECT_FALSE(p.has_value());
    } else {
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(p->networkText(), c.network);
    }
  }
  const Ipv4Prefix home = *parseIpv4Prefix("192.168.1.37/24");
  EXPECT_EQ(formatIpv4(home.address), "192.168.1.37");
  EXPECT_TRUE(home.contains(*parseIpv4("192.168.1.255")));
  EXPECT_FALSE(home.contains(*parseIpv4("192.168.2.1")));
  EXPECT_TRUE(parseIpv4Prefix("0.0.0.0/0")->contains(*parseIpv4("8.8.8.8")));
  EXPECT_TRUE(parseIpv4Prefix("10.66.0.7/24")->sameNetwork(*parseIpv4Prefix("10.66.0.0/24")));
  EXPECT_FALSE(parseIpv4Prefix("10.66.0.0/24")->sameNetwork(*parseIpv4Prefix("10.66.0.0/16")));
}

TEST(IpAddress, TellsNetworksOfBothFamiliesFromOtherText) {
  struct Case {
    const char* text;
    bool network;
  };
  const Case cases[] = {
      {"149.154.160.0/20", true},
      {"2001:b28:f23d::/48", true},
      {"::/0", true},
      {"2000::/3", true},
      {"::ffff:10.0.0.0/104", true},
      {"2001:db8::/128", true},
      {"2001:db8::/129", false},
      {"2001:db8::/048", false},
      {"fe80::1%eth0/64", false},
      {"[2001:db8::]/32", false},
      {"2001:db8::", false},
      {"2001:db8:::/32", false},
      {"1.2.3.4/+8", false},
      {"999.1.1.1/8", false},
      {"1.2/8", false},
      {"10.1.2.3/abc", false},
      {"/24", false},
      {"host.lan/24", false},
      {"fe80::1", false},
      {"1.2.3.4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isIpNetwork(c.text), c.network);
  }
  EXPECT_TRUE(isIpv6Address("2001:db8::1"));
  EXPECT_TRUE(isIpv6Address("::ffff:192.0.2.1"));
  EXPECT_FALSE(isIpv6Address("fe80::1%eth0"));
  EXPECT_FALSE(isIpv6Address("[::1]"));
  EXPECT_FALSE(isIpv6Address(" ::1"));
  EXPECT_FALSE(isIpv6Address("cafe"));
  EXPECT_FALSE(isIpv6Address(std::string_view("::1\0x", 5)));
}

TEST(IpAddress, AddressClasses) {
  struct Case {
    const char* address;
    bool privateOrCgnat;
    bool unicast;
  };
  const Case cases[] = {
      {"8.8.8.8", false, true},        {"45.67.89.10", false, true},      {"10.0.0.1", true, true},
      {"192.168.1.1", true, true},     {"172.16.0.1", true, true},        {"172.31.255.1", true, true},
      {"172.32.0.1", false, true},     {"172.15.255.255", false, true},   {"100.64.0.1", true, true},
      {"100.127.255.254", true, true}, {"100.63.1.1", false, true},       {"100.128.0.1", false, true},
      {"127.0.0.1", true, false},      {"169.254.10.1", true, false},     {"0.0.0.0", false, false},
      {"0.1.2.3", false, false},       {"224.0.0.251", false, false},     {"239.255.255.250", false, false},
      {"240.0.0.1", false, false},     {"255.255.255.255", false, false}, {"223.255.255.254", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto a = parseIpv4(c.address);
    ASSERT_TRUE(a);
    EXPECT_EQ(isPrivateOrCgnatIpv4(*a), c.privateOrCgnat);
    EXPECT_EQ(isUnicastIpv4(*a), c.unicast);
  }
  EXPECT_TRUE(isUnicastIpv6("2001:db8::1"));
  EXPECT_TRUE(isUnicastIpv6("fd00::5"));
  EXPECT_FALSE(isUnicastIpv6("::"));
  EXPECT_FALSE(isUnicastIpv6("::1"));
  EXPECT_FALSE(isUnicastIpv6("fe80::1"));
  EXPECT_FALSE(isUnicastIpv6("ff02::1"));
  EXPECT_FALSE(isUnicastIpv6("1.2.3.4"));
}

TEST(IpAddress, PrivateNetworksLieWhollyInsideAPrivateRange) {
  struct Case {
    const char* text;
    bool privateNetwork;
  };
  const Case cases[] = {
      {"192.168.1.0/24", true},
      {"192.168.0.0/16", true},
      {"10.0.0.0/8", true},
      {"10.20.30.0/24", true},
      {"172.16.0.0/12", true},
      {"172.31.255.0/24", true},
      {"100.64.0.0/10", true},
      {"100.127.1.0/24", true},
      {"192.168.1.7/32", true},
      {"fd12:3456:789a::/48", true},
      {"fc00::/7", true},
      // Wider than the private range, or only overlapping it.
      {"192.168.0.0/15", false},
      {"10.0.0.0/7", false},
      {"172.0.0.0/8", false},
      {"100.0.0.0/8", false},
      {"0.0.0.0/0", false},
      {"0.0.0.0/1", false},
      {"128.0.0.0/1", false},
      {"fc00::/6", false},
      // Public, loopback and link-local networks.
      {"8.8.8.0/24", false},
      {"172.32.0.0/16", false},
      {"100.128.0.0/16", false},
      {"127.0.0.0/8", false},
      {"169.254.0.0/16", false},
      {"2001:db8::/32", false},
      {"fe80::/64", false},
      {"::/0", false},
      // Not a network at all.
      {"192.168.1.1", false},
      {"192.168.1.0/24,8.8.8.0/24", false},
      {" 192.168.1.0/24", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isPrivateNetwork(c.text), c.privateNetwork);
  }
}

}  // namespace
}  // namespace ql
