#pragma once

// What leaves the application for the own WireGuard server: the sing-box
// configuration that the helper service runs, and the client file (".conf")
// a device imports, which names the home LAN on a "# lan=" line that another
// copy of this application reads back.

#include "app/core/myserver/self_server_wg_params.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql {

// A sing-box WireGuard endpoint "wg-in" (interface "QuilLinkWg") at
// serverAddressCidr() on `port`, one peer per client with a public key and
// an address (at address/32), a direct outbound. Two-space indent.
// `allowLan` does not change it.
std::string buildSelfServerWgConfig(const SelfServerWgParams& params);

// The client file of `peer` for a server reached at `host` (IPv6 in
// brackets). It sends all IPv4 traffic through the server when the peer is
// full-tunnel, else the home LAN (when known) and the client network. No DNS
// line: the device keeps its own name servers.
std::string buildWgPeerConf(const SelfServerWgParams& params, const WgPeer& peer, std::string_view host);

// The home LAN a client file names: the text after the first "lan=" of the
// first comment line that has non-empty text there (trimmed); none
// otherwise.
std::optional<std::string> lanSubnetFromWgConf(std::string_view text);

}  // namespace ql
