#pragma once

// The named arguments of the VPN controller's connect. They live with the
// tunnel logic rather than with the controller because the tunnel upkeep,
// which cannot depend on the controller, asks for connects with them too.

#include <optional>
#include <set>
#include <string>

namespace ql {

struct ConnectOptions {
  // Servers the automatic choice must not take.
  std::set<std::string> avoid;
  // Re-provision the chosen service-managed server first.
  bool freshConfig = false;
  // A group that narrows an automatic or group choice.
  std::optional<std::string> restrictGroup;
  // False for automatic reconnects, which end silently when another account
  // slot owns the tunnel.
  bool userInitiated = true;
};

}  // namespace ql
