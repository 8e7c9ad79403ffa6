// The sing-box configuration of the TUN front end in xray mode: a TUN inbound
// capturing the machine's traffic, a SOCKS outbound into xray's local port,
// direct routes for the servers' own addresses and our own executables, DNS
// through the proxy and the split-tunnel rule.
#pragma once

#include <string>
#include <vector>

namespace ql::helper {

struct TunConfigSettings {
  // Used when the request names no DNS servers.
  std::string publicDnsResolver = "1.1.1.1";
  // Executables that always go direct (xray itself and this service).
  std::vector<std::string> directProcessNames = {"xray", "quilvpn_helper"};
};

std::string BuildTunConfig(int socksPort, const std::string& interfaceName, const std::vector<std::string>& dnsServers,
                           const std::string& splitMode, const std::vector<std::string>& splitApps,
                           const std::vector<std::string>& bypassAddresses, const TunConfigSettings& settings = {});

// Escapes a text for a JSON string: quote, backslash and every control
// character, so the output is always valid JSON.
std::string JsonEscape(const std::string& text);

// "[" + quoted, escaped items separated by ", " + "]"; "[]" when empty.
std::string JsonStringArray(const std::vector<std::string>& items);

}  // namespace ql::helper
