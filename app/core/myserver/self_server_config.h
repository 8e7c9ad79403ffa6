#pragma once

// What leaves the application for the own VLESS server: the xray engine's
// configuration that the helper service runs, and the vless:// link another
// device imports (the server-link parser reads it back).

#include "app/core/myserver/self_server_params.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The xray configuration: one VLESS inbound with REALITY on all interfaces
// at `port`, direct and block outbounds, and, when `allowLan` is false, a
// rule that blocks private addresses. Two-space indent.
std::string buildSelfServerXrayConfig(const SelfServerParams& params);

// "vless://<uuid>@<host>:<port>?<query>#<name>". An IPv6 host is put in
// brackets (unless it already is). The query carries type, security,
// encryption, flow, pbk, fp, sni, then sid and lan when they are non-empty,
// each value form-encoded. The name is `name` when given and non-empty, else
// the params' name, else kDefaultSelfServerName, percent-encoded.
std::string buildSelfServerVlessLink(const SelfServerParams& params, std::string_view host,
                                     const std::optional<std::string>& name = std::nullopt);

// A new REALITY short id: 8 bytes from the secure random source as 16
// lower-case hex digits.
std::string generateShortId();

// A host for a link or a client file's endpoint: one that holds ":" (an
// IPv6 address) and does not start with "[" goes in brackets.
std::string bracketIpv6Host(std::string_view host);

}  // namespace ql
