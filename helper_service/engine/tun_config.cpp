#include "helper_service/engine/tun_config.h"

#include <cstdio>
#include <sstream>

namespace ql::helper {

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string JsonStringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + JsonEscape(items[i]) + "\"";
  }
  out += "]";
  return out;
}

std::string BuildTunConfig(int socksPort, const std::string& interfaceName, const std::vector<std::string>& dnsServers,
                           const std::string& splitMode, const std::vector<std::string>& splitApps,
                           const std::vector<std::string>& bypassAddresses, const TunConfigSettings& settings) {
  const bool splitRule = !splitApps.empty() && (splitMode == "exclude" || splitMode == "include");
  const bool includeMode = splitMode == "include";

  std::ostringstream s;
  s << "{\n";
  s << "  \"log\": { \"level\": \"warn\", \"timestamp\": true },\n";
  s << "  \"dns\": {\n";
  s << "    \"servers\": [\n";
  if (dnsServers.empty()) {
    s << "      { \"type\": \"udp\", \"tag\": \"remote-dns\", \"server\": \"" << JsonEscape(settings.publicDnsResolver)
      << "\", \"detour\": \"proxy\" }\n";
  } else {
    for (size_t i = 0; i < dnsServers.size(); ++i) {
      s << "      { \"type\": \"udp\", \"tag\": \"adblock-dns" << i << "\", \"server\": \"" << JsonEscape(dnsServers[i])
        << "\", \"detour\": \"proxy\" }" << (i + 1 < dnsServers.size() ? "," : "") << "\n";
    }
  }
  s << "    ]\n";
  s << "  },\n";
  s << "  \"inbounds\": [\n";
  s << "    {\n";
  s << "      \"type\": \"tun\",\n";
  s << "      \"tag\": \"tun-in\",\n";
  s << "      \"interface_name\": \"" << JsonEscape(interfaceName) << "\",\n";
  s << "      \"address\": [\"172.19.0.1/30\"],\n";
  s << "      \"mtu\": 1500,\n";
  s << "      \"auto_route\": true,\n";
  if (!bypassAddresses.empty()) {
    std::vector<std::string> cidrs;
    cidrs.reserve(bypassAddresses.size());
    for (const auto& a : bypassAddresses) cidrs.push_back(a + "/32");
    s << "      \"route_exclude_address\": " << JsonStringArray(cidrs) << ",\n";
  }
  s << "      \"strict_route\": false,\n";
  s << "      \"stack\": \"system\"\n";
  s << "    }\n";
  s << "  ],\n";
  s << "  \"outbounds\": [\n";
  s << "    {\n";
  s << "      \"type\": \"socks\",\n";
  s << "      \"tag\": \"proxy\",\n";
  s << "      \"server\": \"127.0.0.1\",\n";
  s << "      \"server_port\": " << socksPort << ",\n";
  s << "      \"version\": \"5\"\n";
  s << "    },\n";
  s << "    { \"type\": \"direct\", \"tag\": \"direct\" }\n";
  s << "  ],\n";
  s << "  \"route\": {\n";
  s << "    \"auto_detect_interface\": true,\n";
  s << "    \"rules\": [\n";
  s << "      { \"action\": \"hijack-dns\", \"port\": 53 },\n";
  s << "      { \"process_name\": " << JsonStringArray(settings.directProcessNames) << ", \"outbound\": \"direct\" }"
    << (splitRule ? "," : "") << "\n";
  if (splitRule) {
    s << "      { \"process_name\": " << JsonStringArray(splitApps) << ", \"outbound\": \""
      << (includeMode ? "proxy" : "direct") << "\" }\n";
  }
  s << "    ],\n";
  s << "    \"final\": \"" << (includeMode ? "direct" : "proxy") << "\"\n";
  s << "  }\n";
  s << "}\n";
  return s.str();
}

}  // namespace ql::helper
