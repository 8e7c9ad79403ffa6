#include "common/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ql {
namespace {

// A decimal number of 1 to `maxDigits` digits at `pos`, without a leading
// zero, at most `maxValue`; `pos` moves past it.
bool readNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, std::uint32_t maxValue,
                std::uint32_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (pos - start == maxDigits) return false;
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  if (pos == start || value > maxValue) return false;
  return !(text[start] == '0' && pos - start > 1);
}

std::uint32_t mask(int length) { return length <= 0 ? 0 : ~std::uint32_t{0} << (32 - length); }

bool readIpv6(std::string_view text, in6_addr& out) {
  // inet_pton reads a C string: an embedded NUL would cut the text short.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return false;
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
  if (address.find(':') == std::string_view::npos) return parseIpv4Prefix(text).has_value();
  std::size_t pos = slash + 1;
  std::uint32_t length = 0;
  return isIpv6Address(address) && readNumber(text, pos, 3, 128, length) && pos == text.size();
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
  return a != 0 && a != 127 && !(a == 169 && b == 254) && a < 224;
}

bool isUnicastIpv6(std::string_view text) {
  in6_addr a{};
  if (!readIpv6(text, a)) return false;
  return !IN6_IS_ADDR_UNSPECIFIED(&a) && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_LINKLOCAL(&a) &&
         !IN6_IS_ADDR_MULTICAST(&a);
}

}  // namespace ql
