#pragma once

// What a connect sends with "startVpn" besides the split-tunnel list: the
// engine configuration for the chosen server, the DNS servers, the engine
// name and the home LAN subnet routed through an own server.

#include "app/core/models/server.h"
#include "app/core/routing/ad_block_mode.h"
#include "app/core/vpn/sing_box_config_builder.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// Everything the connect has gathered for the configuration.
struct StartPayloadInputs {
  // The servers the configuration may use (own servers already narrowed out
  // where the route mode says so).
  std::vector<Server> servers;
  // The server that carries the tunnel; none for direct routing or no choice.
  std::optional<std::string> chosenId;
  // The choice is "__direct__".
  bool isDirect = false;
  std::vector<std::string> autoPoolIds;
  std::vector<std::string> altProbeIds;
  AdBlockMode adBlockMode = AdBlockMode::off;
  bool ruDirect = false;
  std::optional<std::string> ruTargetServerId;
  std::vector<std::string> ruDomains;
  bool ruWideDomains = false;
  std::vector<std::string> forceTunnelEntries;
  // The own server through which the home LAN is reached, when set.
  std::optional<std::string> homeRouteServerId;
  std::vector<std::string> ownServerIds;
  // Own-server id to the home LAN subnet behind it.
  std::map<std::string, std::string> homeLanSubnets;
  SingBoxEndpoints endpoints;
};

struct StartPayload {
  // The home LAN routed through an own server; empty when none.
  std::string homeLanSubnet;
  std::string config;
  std::vector<std::string> dnsServers;
  std::string engine = "singbox";
  std::string homeLanProbe;
};

// The builder filled for these inputs (the configuration is its
// buildJsonString()).
SingBoxConfigBuilder startPayloadBuilder(const StartPayloadInputs& in);

StartPayload buildStartPayload(const StartPayloadInputs& in);

}  // namespace ql
