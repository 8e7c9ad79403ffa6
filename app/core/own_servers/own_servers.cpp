#include "app/core/own_servers/own_servers.h"

#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"

namespace ql {

OwnServers::OwnServers(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options)
    : vless_(std::make_unique<SelfServerController>(host, prefs, secure, options)),
      wireGuard_(std::make_unique<SelfServerWgController>(host, prefs, secure, options)) {}

OwnServers::~OwnServers() = default;

}  // namespace ql
