#include "app/core/routing/force_tunnel_defaults.h"

namespace ql {

// Defined in the file generated from force_tunnel_defaults.txt.
const std::vector<std::string>& forceTunnelDefaultsData();

const std::vector<std::string>& forceTunnelDefaults() { return forceTunnelDefaultsData(); }

}  // namespace ql
