#pragma once
// The one reader of IP address and network texts that come from outside
// (the home router, what-is-my-IP services, settings, the account service,
// the application's requests to the helper service), and the address
// classes the callers decide on.
//
// The reader is strict: an IPv4 address is exactly four decimal numbers
// 0..255 joined by dots, without leading zeros ("010" is octal to some
// readers and refused by others), signs, blanks or anything around it. What
// passes here reads the same everywhere the text goes next (the engines'
// configurations, share links, nftables).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The address as a number in host byte order ("192.168.1.20" is
// 0xC0A80114); none for anything else.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
// The dotted-quad form, "192.168.1.20".
std::string formatIpv4(std::uint32_t address);

// An IPv4 network written as an address, "/" and a prefix length 0..32.
struct Ipv4Prefix {
  std::uint32_t address = 0;  // as written: host bits are kept
  int length = 0;

  // The address with its host bits cleared.
  std::uint32_t network() const;
  // The network itself, "a.b.c.d/n".
  std::string networkText() const;
  bool sameNetwork(const Ipv4Prefix& other) const;
  bool contains(std::uint32_t address) const;
  bool operator==(const Ipv4Prefix&) const = default;
};

// "a.b.c.d/n": an address as parseIpv4 reads it, "/" and a length of one or
// two digits without a leading zero, at most 32; nothing before or after.
std::optional<Ipv4Prefix> parseIpv4Prefix(std::string_view text);

// An IPv6 address in any standard text form (also with an embedded IPv4
// tail), without brackets or a zone ("%eth0").
bool isIpv6Address(std::string_view text);
// An IPv4 network as parseIpv4Prefix reads it, or an IPv6 address, "/" and a
// length 0..128 written as above.
bool isIpNetwork(std::string_view text);

// A network that lies wholly inside a private range: 10/8, 172.16/12,
// 192.168/16, the carrier-grade NAT range 100.64/10, or the IPv6 unique
// local range fc00::/7, written as isIpNetwork reads it. A network that only
// overlaps such a range ("0.0.0.0/1", "192.0.0.0/2") is not. Whatever is
// routed through an own server as its home network must pass, so a link
// from elsewhere cannot divert public traffic through that server.
bool isPrivateNetwork(std::string_view text);

// 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16 and the carrier-grade NAT
// range 100.64/10: addresses that are not reachable from the internet.
bool isPrivateOrCgnatIpv4(std::uint32_t address);
// A unicast address that can stand for a network on the internet or on the
// way there: not 0/8, loopback, link-local, multicast or 240/4 (which holds
// the broadcast address). Private and carrier-grade NAT addresses pass, so a
// caller can tell the user that the router itself sits behind another NAT.
bool isUnicastIpv4(std::uint32_t address);
// The same for an IPv6 text: an address, not unspecified, loopback,
// link-local or multicast.
bool isUnicastIpv6(std::string_view text);

// An address on the public internet: not unspecified, loopback, private
// (10/8, 172.16/12, 192.168/16, fc00::/7), shared (100.64/10), link-local,
// multicast, broadcast, reserved, documentation or benchmark ranges; IPv6
// outside global unicast (2000::/3) is not public either. Addresses that
// carry an IPv4 address (mapped ::ffff:0:0/96, NAT64 64:ff9b::/96, 6to4
// 2002::/16) are judged by that address. Whatever fetches from addresses
// that outside data names (a pasted page's pictures, a pasted link's title)
// connects only where this holds, so such data cannot make the program
// probe the local network.
bool isPublicIpv4(std::uint32_t address);
bool isPublicIpv6(const std::array<std::uint8_t, 16>& address);

}  // namespace ql
