#pragma once

#include "app/core/own_servers/own_server_network.h"

#include <memory>

namespace ql {

class PrefsStore;
class SecureStore;
class SelfServerController;
class SelfServerWgController;
class OwnServersFace;

// The run's two own-server controllers, one of each for the whole run.
// The application session makes it on first use; the screens and the
// start-up reach the controllers through it.
class OwnServers {
 public:
  OwnServers(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~OwnServers();
  OwnServers(const OwnServers&) = delete;
  OwnServers& operator=(const OwnServers&) = delete;

  SelfServerController& vless() { return *vless_; }
  SelfServerWgController& wireGuard() { return *wireGuard_; }

 private:
  std::unique_ptr<SelfServerController> vless_;
  std::unique_ptr<SelfServerWgController> wireGuard_;
};

}  // namespace ql
