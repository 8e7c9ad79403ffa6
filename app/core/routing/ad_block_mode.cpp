#include "app/core/routing/ad_block_mode.h"

#include <array>
#include <utility>

namespace ql {
namespace {

constexpr std::array<std::pair<AdBlockMode, std::string_view>, 4> kModes{{
    {AdBlockMode::off, "off"},
    {AdBlockMode::adguardDns, "adguardDns"},
    {AdBlockMode::builtinDomains, "builtinDomains"},
    {AdBlockMode::geosite, "geosite"},
}};

}  // namespace

std::string_view adBlockModeName(AdBlockMode mode) {
  for (const auto& [m, name] : kModes) {
    if (m == mode) return name;
  }
  return "off";
}

AdBlockMode adBlockModeFromName(std::string_view name) {
  for (const auto& [m, n] : kModes) {
    if (n == name) return m;
  }
  return AdBlockMode::off;
}

std::string toString(AdBlockMode mode) { return "AdBlockMode." + std::string(adBlockModeName(mode)); }

}  // namespace ql
