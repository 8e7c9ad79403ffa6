#pragma once

#include <string>
#include <vector>

namespace ql {

// The built-in destinations always sent through the tunnel (domain names and
// IPv4 blocks), used when the account service has supplied no list. The
// entries live in force_tunnel_defaults.txt beside this file.
const std::vector<std::string>& forceTunnelDefaults();

}  // namespace ql
