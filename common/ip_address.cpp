/*
 * Parses and formats IPv4 and IPv6 texts and sorts addresses into classes such as private, unicast
 * and public. Decimal fields go through readNumber and IPv6 texts through readIpv6, so the parsers
 * and the yes/no checks accept the same spellings. IPv4 range tests work on host-order numbers,
 * the public IPv6 test on sixteen bytes in network order, and both compare only the bits under a
 * prefix mask. No state is kept between calls, and malformed text yields an empty optional or
 * false.
 */
#include "common/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace ql {
namespace {

// A decimal number of 1 to `maxDigits` digits at `pos`, without a leading
// zero, at most `maxValue`; `pos` moves past it.
bool readNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, std::uint32_t maxValue,
                std::uint32_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // The digit limit is tested before another digit is taken, so with at most three digits the
    // value cannot overflow: "2555" stops at its fourth digit with 255 read.
    if (pos - start == maxDigits) return false;
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  if (pos == start || value > maxValue) return false;
  // A lone "0" passes, while "00" and "01" fail because a zero is followed by further digits.
  return !(text[start] == '0' && pos - start > 1);
}

// Length 0 needs its own case because shifting a 32-bit value by 32 is undefined. A length of 12
// shifts by 20 and gives 0xFFF00000; lengths above 32 must not reach this, as the shift count
// would turn negative.
std::uint32_t mask(int length) { return length <= 0 ? 0 : ~std::uint32_t{0} << (32 - length); }

bool readIpv6(std::string_view text, in6_addr& out) {
  // inet_pton reads a C string: an embedded NUL would cut the text short.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return false;
  // The std::string copy supplies the terminating NUL that a string_view does not promise. Only a
  // result of 1 means the text was an address.
  return inet_pton(AF_INET6, std::string(text).c_str(), &out) == 1;
}

}  // namespace

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::uint32_t part = 0;
    if (!readNumber(text, pos, 3, 255, part)) return std::nullopt;
    address = (address << 8) | part;
  }
  // Refuses leftovers after the fourth number, such as "1.2.3.4.5" or a trailing blank.
  if (pos != text.size()) return std::nullopt;
  return address;
}

std::string formatIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::uint32_t Ipv4Prefix::network() const { return address & mask(length); }

std::string Ipv4Prefix::networkText() const { return formatIpv4(network()) + "/" + std::to_string(length); }

bool Ipv4Prefix::sameNetwork(const Ipv4Prefix& other) const {
  return length == other.length && network() == other.network();
}

// With length 0 both sides become 0, so the prefix contains every address.
bool Ipv4Prefix::contains(std::uint32_t other) const { return (other & mask(length)) == network(); }

std::optional<Ipv4Prefix> parseIpv4Prefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto address = parseIpv4(text.substr(0, slash));
  if (!address) return std::nullopt;
  std::size_t pos = slash + 1;
  std::uint32_t length = 0;
  if (!readNumber(text, pos, 2, 32, length) || pos != text.size()) return std::nullopt;
  return Ipv4Prefix{*address, static_cast<int>(length)};
}

bool isIpv6Address(std::string_view text) {
  in6_addr address{};
  return readIpv6(text, address);
}

bool isIpNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view address = text.substr(0, slash);
  // A colon before the slash selects IPv6; without one the whole text must pass as an IPv4 prefix.
  if (address.find(':') == std::string_view::npos) return parseIpv4Prefix(text).has_value();
  std::size_t pos = slash + 1;
  std::uint32_t length = 0;
  return isIpv6Address(address) && readNumber(text, pos, 3, 128, length) && pos == text.size();
}

bool isPrivateNetwork(std::string_view text) {
  if (!isIpNetwork(text)) return false;
  const std::size_t slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  if (address.find(':') == std::string_view::npos) {
    // The optional can be dereferenced unchecked because isIpNetwork has already parsed this same
    // colon-free text successfully.
    const Ipv4Prefix prefix = *parseIpv4Prefix(text);
    struct Range {
      std::uint32_t network;
      int length;
    };
    constexpr Range kPrivate[] = {{0x0A000000, 8}, {0xAC100000, 12}, {0xC0A80000, 16}, {0x64400000, 10}};
    for (const Range& range : kPrivate) {
      if (prefix.length >= range.length && (prefix.address & mask(range.length)) == range.network) return true;
    }
    return false;
  }
  in6_addr a{};
  if (!readIpv6(address, a)) return false;
  // std::stoi cannot throw here, because isIpNetwork has limited this part to plain digits from 0
  // to 128.
  const int length = std::stoi(std::string(text.substr(slash + 1)));
  // Masking with 0xFE ignores the lowest bit of the first byte, so addresses starting fc and fd
  // both match the 7-bit prefix.
  return length >= 7 && (a.s6_addr[0] & 0xFE) == 0xFC;
}

bool isPrivateOrCgnatIpv4(std::uint32_t address) {
  const std::uint32_t a = address >> 24;
  const std::uint32_t b = (address >> 16) & 0xff;
  return a == 10 || a == 127 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254);
}

bool isUnicastIpv4(std::uint32_t address) {
  const std::uint32_t a = address >> 24;
  const std::uint32_t b = (address >> 16) & 0xff;
  // The bound of 224 cuts off multicast and everything from 240 upwards in one comparison.
  return a != 0 && a != 127 && !(a == 169 && b == 254) && a < 224;
}

bool isUnicastIpv6(std::string_view text) {
  in6_addr a{};
  if (!readIpv6(text, a)) return false;
  return !IN6_IS_ADDR_UNSPECIFIED(&a) && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_LINKLOCAL(&a) &&
         !IN6_IS_ADDR_MULTICAST(&a);
}

namespace {

bool inIpv4Range(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
  return (address & mask) == (network & mask);
}

bool inIpv6Range(const std::array<std::uint8_t, 16>& address, const std::array<std::uint8_t, 16>& network, int prefix) {
  // Compares a byte at a time, the last one perhaps partly. For prefix 28 the first three bytes
  // use mask 0xFF and the fourth has 4 bits left, giving 0xF0.
  for (int bit = 0; bit < prefix; bit += 8) {
    const int bits = prefix - bit < 8 ? prefix - bit : 8;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((address[bit / 8] & mask) != (network[bit / 8] & mask)) return false;
  }
  return true;
}

// Joins four bytes, highest first, into a host-order number as isPublicIpv4 expects; `at` may be
// at most 12.
std::uint32_t ipv4At(const std::array<std::uint8_t, 16>& a, int at) {
  return (std::uint32_t(a[at]) << 24) | (std::uint32_t(a[at + 1]) << 16) | (std::uint32_t(a[at + 2]) << 8) |
         std::uint32_t(a[at + 3]);
}

}  // namespace

bool isPublicIpv4(std::uint32_t address) {
  if (!isUnicastIpv4(address) || isPrivateOrCgnatIpv4(address)) return false;
  // Special-purpose ranges that are unicast but lead nowhere on the internet.
  static constexpr struct {
    std::uint32_t network;
    int prefix;
  } kSpecialPurpose[] = {
      {0xC0000000, 24},  // 192.0.0.0/24 protocol assignments
      {0xC0000200, 24},  // 192.0.2.0/24 documentation
      {0xC0586300, 24},  // 192.88.99.0/24 6to4 relay anycast
      {0xC6120000, 15},  // 198.18.0.0/15 benchmarking
      {0xC6336400, 24},  // 198.51.100.0/24 documentation
      {0xCB007100, 24},  // 203.0.113.0/24 documentation
  };
  for (const auto& r : kSpecialPurpose) {
    if (inIpv4Range(address, r.network, r.prefix)) return false;
  }
  return true;
}

bool isPublicIpv6(const std::array<std::uint8_t, 16>& a) {
  using Bytes = std::array<std::uint8_t, 16>;
  static constexpr Bytes kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr Bytes kNat64{0x00, 0x64, 0xFF, 0x9B};
  static constexpr Bytes k6to4{0x20, 0x02};
  // Mapped and NAT64 addresses hold the IPv4 address in their last four bytes. They lie outside
  // 2000::/3, so they must be handled before the global unicast test below, which would refuse
  // them.
  if (inIpv6Range(a, kMapped, 96) || inIpv6Range(a, kNat64, 96)) return isPublicIpv4(ipv4At(a, 12));
  // In 6to4 the IPv4 address follows the two prefix bytes: 2002:808:808:: is judged as 8.8.8.8.
  if (inIpv6Range(a, k6to4, 16)) return isPublicIpv4(ipv4At(a, 2));
  static constexpr Bytes kGlobal{0x20};
  // Three bits of 0x20 admit first bytes 0x20 to 0x3F.
  if (!inIpv6Range(a, kGlobal, 3)) return false;
  static constexpr struct {
    Bytes network;
    int prefix;
  } kNotPublic[] = {
      {{0x20, 0x01, 0x00, 0x00}, 32},  // Teredo
      {{0x20, 0x01, 0x00, 0x10}, 28},  // ORCHID
      {{0x20, 0x01, 0x00, 0x20}, 28},  // ORCHIDv2
      {{0x20, 0x01, 0x0D, 0xB8}, 32},  // documentation
      {{0x3F, 0xFF, 0x00, 0x00}, 20},  // documentation
  };
  for (const auto& r : kNotPublic) {
    if (inIpv6Range(a, r.network, r.prefix)) return false;
  }
  return true;
}

}  // namespace ql
