#include "platform/network_interfaces.h"

namespace ql {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    std::uint32_t part = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      part = part * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
    }
    if (i == start || part > 255) return std::nullopt;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return value;
}

std::string FormatIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::string Ipv4Subnet(const InterfaceIpv4& address) {
  const auto value = ParseIpv4(address.address);
  if (!value) return {};
  const int prefix = address.prefixLength < 0 ? 0 : (address.prefixLength > 32 ? 32 : address.prefixLength);
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return FormatIpv4(*value & mask) + "/" + std::to_string(prefix);
}

}  // namespace ql
