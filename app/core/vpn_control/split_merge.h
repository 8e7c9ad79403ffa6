#pragma once

// The split-tunnel list of the start request: the user's split-tunnel
// settings merged with the per-application route rules.

#include "app/core/routing/app_route_rule.h"
#include "app/core/settings/split_tunnel_config.h"

#include <string>
#include <vector>

namespace ql {

struct SplitRequest {
  std::string mode = "none";  // "none", "include" or "exclude"
  std::vector<std::string> packages;
  bool operator==(const SplitRequest&) const = default;
};

// The two home-network client applications, kept inside the tunnel while a
// home LAN route is active.
const std::vector<std::string>& homeNetworkApplications();

// Applications whose rule sends them direct leave the tunnel (added to an
// exclude list, dropped from an include list); while the home LAN is routed
// the home-network clients always stay inside. A rule that blocks an
// application does not take it out of the tunnel: the start request cannot
// block an application, and listing it as excluded would hand it a path
// around the tunnel instead.
SplitRequest mergeRoutingIntoSplit(const SplitTunnelConfig& config, const std::vector<AppRouteRule>& rules,
                                   bool homeLanActive);

}  // namespace ql
