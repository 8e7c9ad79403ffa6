#include "app/core/vpn_control/start_payload.h"

#include <algorithm>

namespace ql {
namespace {

// The engine's TUN inbound is built for the platform the product runs on: on
// Linux it names its interface and keeps the local and multicast ranges off
// the tunnel (auto_route would otherwise send every LAN address into it).
#ifdef __linux__
constexpr bool kLinuxTun = true;
#else
constexpr bool kLinuxTun = false;
#endif

struct HomeLan {
  std::vector<std::string> cidrs;
  std::optional<std::string> routeServerId;
};

bool hasServer(const std::vector<Server>& servers, const std::string& id) {
  return std::any_of(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == id; });
}

HomeLan homeLanFor(const StartPayloadInputs& in) {
  std::optional<std::string> home = in.homeRouteServerId;
  // Connecting to an own server reaches its home LAN too.
  if (!home && in.chosenId &&
      std::find(in.ownServerIds.begin(), in.ownServerIds.end(), *in.chosenId) != in.ownServerIds.end()) {
    home = in.chosenId;
  }
  if (!home) return {};
  const auto subnet = in.homeLanSubnets.find(*home);
  if (subnet == in.homeLanSubnets.end() || subnet->second.empty() || !hasServer(in.servers, *home)) return {};
  HomeLan lan;
  lan.cidrs = {subnet->second};
  // When the tunnel already goes through that server its own outbound
  // carries the subnet.
  if (home != in.chosenId) lan.routeServerId = home;
  return lan;
}

}  // namespace

SingBoxConfigBuilder startPayloadBuilder(const StartPayloadInputs& in) {
  const Server* selected = nullptr;
  if (in.chosenId) {
    for (const Server& s : in.servers) {
      if (s.id() == *in.chosenId) {
        selected = &s;
        break;
      }
    }
  }
  HomeLan lan = homeLanFor(in);

  SingBoxConfigBuilder b;
  b.servers = in.servers;
  b.selectedServerId = in.chosenId;
  b.directDefault = in.isDirect || (!lan.cidrs.empty() && !in.chosenId);
  b.autoPoolIds = in.autoPoolIds;
  b.altProbeIds = in.altProbeIds;
  b.probeInboundsEnabled = true;
  b.adBlockMode = in.adBlockMode;
  b.ruDirect = in.ruDirect;
  b.ruTargetServerId = in.ruTargetServerId;
  b.ruDomains = in.ruDomains;
  b.ruWideDomains = in.ruWideDomains;
  b.geoipRuEnabled = true;
  b.forceTunnelEntries = in.forceTunnelEntries;
  b.homeLanCidrs = std::move(lan.cidrs);
  b.homeRouteServerId = std::move(lan.routeServerId);
  b.tunMtu = selected && selected->is<WireGuardServer>() ? 1420 : 1280;
  b.logLevel = "warn";
  b.isLinux = kLinuxTun;
  b.endpoints = in.endpoints;
  return b;
}

StartPayload buildStartPayload(const StartPayloadInputs& in) {
  SingBoxConfigBuilder b = startPayloadBuilder(in);
  StartPayload p;
  if (!b.homeLanCidrs.empty()) p.homeLanSubnet = b.homeLanCidrs.front();
  p.config = b.buildJsonString();
  if (in.adBlockMode == AdBlockMode::adguardDns) {
    p.dnsServers = {in.endpoints.adguardDnsPrimary, in.endpoints.adguardDnsSecondary};
  }
  return p;
}

}  // namespace ql
