#pragma once

#include "app/core/myserver/private_address.h"
#include "app/core/myserver/self_server_error.h"
#include "app/core/myserver/self_server_params.h"
#include "app/core/myserver/self_server_wg_params.h"
#include "app/core/myserver/upnp_result.h"

#include <optional>
#include <string>

namespace ql {

// Where an own server is in its life.
enum class SelfServerRunState { stopped, starting, running, stopping, failed };

// What a server controller publishes: the VLESS controller with
// SelfServerParams (SelfServerState), the WireGuard controller with
// SelfServerWgParams (SelfServerWgState). A value type.
template <typename Params>
struct BasicSelfServerState {
  Params params;
  SelfServerRunState run = SelfServerRunState::stopped;
  std::optional<SelfServerError> error;
  // The address (name or IP) that links and client files carry.
  std::optional<std::string> externalHost;
  UpnpResult upnp;
  // An operation runs; the screens disable their buttons meanwhile.
  bool busy = false;

  // An omitted (or none) value keeps the current one; `clearError` removes
  // the error and wins over a given one.
  struct Changes {
    std::optional<Params> params = std::nullopt;
    std::optional<SelfServerRunState> run = std::nullopt;
    std::optional<SelfServerError> error = std::nullopt;
    bool clearError = false;
    std::optional<std::string> externalHost = std::nullopt;
    std::optional<UpnpResult> upnp = std::nullopt;
    std::optional<bool> busy = std::nullopt;
  };
  BasicSelfServerState copyWith(const Changes& c) const {
    BasicSelfServerState s = *this;
    if (c.params) s.params = *c.params;
    if (c.run) s.run = *c.run;
    if (c.clearError) {
      s.error.reset();
    } else if (c.error) {
      s.error = c.error;
    }
    if (c.externalHost) s.externalHost = c.externalHost;
    if (c.upnp) s.upnp = *c.upnp;
    if (c.busy) s.busy = *c.busy;
    return s;
  }

  // Whether the address the router reported (else the external host) is a
  // private or carrier-grade NAT address: clients outside cannot reach it.
  bool behindCgnat() const {
    const std::optional<std::string>& address = upnp.externalIp ? upnp.externalIp : externalHost;
    return address && !address->empty() && isPrivateOrCgnat(*address);
  }

  bool operator==(const BasicSelfServerState&) const = default;
};

using SelfServerState = BasicSelfServerState<SelfServerParams>;
using SelfServerWgState = BasicSelfServerState<SelfServerWgParams>;

}  // namespace ql
