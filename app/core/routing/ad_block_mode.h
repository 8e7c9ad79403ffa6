#pragma once

#include <string>
#include <string_view>

namespace ql {

// How advertisements are blocked in the engine configuration.
enum class AdBlockMode {
  off,             // no blocking
  adguardDns,      // the tunnel resolves through the AdGuard DNS resolvers
  builtinDomains,  // a built-in list of advertising and tracking domains is rejected
  geosite,         // the "geosite-ads" rule set is rejected
};

// The stored form: the member's name ("off", "adguardDns", ...).
std::string_view adBlockModeName(AdBlockMode mode);
// The member with exactly that name; `off` for any other text.
AdBlockMode adBlockModeFromName(std::string_view name);
// "AdBlockMode." followed by the name, as log lines show it.
std::string toString(AdBlockMode mode);

}  // namespace ql
