#include "app/core/myserver/private_address.h"

#include <charconv>
#include <vector>

namespace ql {
namespace {

// A part that is not a decimal integer (an optional sign, digits) counts
// as -1, which matches no range.
int partValue(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return -1;
  return value;
}

}  // namespace

bool isPrivateOrCgnat(std::string_view address) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = address.find('.');
    parts.push_back(address.substr(0, dot));
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  if (parts.size() != 4) return false;
  const int a = partValue(parts[0]);
  const int b = partValue(parts[1]);
  return a == 10 || a == 127 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254);
}

}  // namespace ql
