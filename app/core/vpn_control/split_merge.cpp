/*
 * Combines the user's split tunnel settings with the per-application route rules into one include
 * or exclude list. Rules that send an application outside the tunnel take it off an include list
 * and put it on an exclude list, while active home network applications are kept inside.
 */
#include "app/core/vpn_control/split_merge.h"

#include <algorithm>

namespace ql {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void addOnce(std::vector<std::string>& list, const std::string& value) {
  if (!contains(list, value)) list.push_back(value);
}

}  // namespace

const std::vector<std::string>& homeNetworkApplications() {
  static const std::vector<std::string> apps{"ru.quilchat.quilssh", "ru.quilchat.quillon"};
  return apps;
}

SplitRequest mergeRoutingIntoSplit(const SplitTunnelConfig& config, const std::vector<AppRouteRule>& rules,
                                   bool homeLanActive) {
  const std::vector<std::string> home = homeLanActive ? homeNetworkApplications() : std::vector<std::string>{};

  // Applications routed outside the tunnel, in the order of their first rule.
  std::vector<std::string> outside;
  for (const AppRouteRule& rule : rules) {
    if (rule.target != RouteTarget::direct) continue;
    if (contains(home, rule.packageName)) continue;
    addOnce(outside, rule.packageName);
  }

  if (config.enabled()) {
    std::vector<std::string> result;
    // With a and b included, b routed direct and h a home application, the result is a and h.
    if (config.mode() == SplitTunnelMode::include) {
      for (const std::string& app : config.packages()) {
        if (!contains(outside, app)) addOnce(result, app);
      }
      for (const std::string& app : home) addOnce(result, app);
      if (!result.empty()) return {"include", std::move(result)};
    } else {
      for (const std::string& app : config.packages()) addOnce(result, app);
      for (const std::string& app : outside) addOnce(result, app);
      // Runs last, because the user's own exclude list may name a home application too.
      std::erase_if(result, [&](const std::string& app) { return contains(home, app); });
      if (!result.empty()) return {"exclude", std::move(result)};
    }
    return {};
  }
  // With split tunnelling off, direct rules alone still produce an exclude list; home applications
  // were already skipped while collecting it.
  if (!outside.empty()) return {"exclude", std::move(outside)};
  return {};
}

}  // namespace ql
