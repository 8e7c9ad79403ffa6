#pragma once

#include "app/core/myserver/self_server_repository.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>

namespace ql {

class SecureStore;
class SelfServerController;
class Server;
class VpnController;
class VpnServices;

// This computer's own VLESS server cannot be added as a route yet: its keys
// or its external address are missing.
class SelfServerLinkNotReady : public std::logic_error {
 public:
  SelfServerLinkNotReady() : std::logic_error("link is not ready") {}
};

// A home network that is not a private network (isPrivateNetwork): routing
// it through an own server would send public traffic there.
class PublicLanSubnet : public std::invalid_argument {
 public:
  explicit PublicLanSubnet(std::string text)
      : std::invalid_argument("not a private network: " + text), subnet(std::move(text)) {}
  std::string subnet;
};

// What identifies a saved server's account on its server beside address and
// port: the WireGuard private key, the VLESS and VMess user id, the Trojan,
// Shadowsocks and Hysteria2 password, TUIC's user id and password.
std::string credentialOf(const Server& server);

// The own servers this device connects to, as VPN routes: import from a
// share link or WireGuard client file, the two roles (internet exit, or the
// route to the server's home network beside another exit), connects,
// renames and forgetting. The VPN controller applies the stored choices at
// every connect; these operations only store them, rebuild the holder of
// each key they change (SettingsServices) and connect where asked.
//
// The home network of a server is stored only when it is a private network,
// from wherever it comes (a link's "lan", a client file's comment, the
// screens); anything else is refused with PublicLanSubnet before anything
// is stored.
//
// The operations that connect pass the controller's errors on; the choices
// stored before the connect stay.
class OwnServerRoutes {
 public:
  OwnServerRoutes(VpnServices& vpn, VpnController& controller, SelfServerController& vless, SecureStore& secure);
  OwnServerRoutes(const OwnServerRoutes&) = delete;
  OwnServerRoutes& operator=(const OwnServerRoutes&) = delete;

  // Through the server: as the internet exit when it is one (the home route
  // leaves it), else as the route to its home network beside the chosen
  // exit (the choice stays).
  QCoro::Task<void> connectToSaved(std::string id);
  // Adds or refreshes this computer's own VLESS server in the server list
  // and connects through it; its id. Throws SelfServerLinkNotReady without a
  // share link.
  QCoro::Task<std::string> connectToThisServer();
  // Turning the exit on makes the server the choice and connects; off, the
  // server becomes the home route and a choice of it moves to the next exit
  // (or the automatic foreign choice). A running tunnel is re-targeted.
  QCoro::Task<void> setInternetViaServer(std::string id, bool enabled);
  // The trimmed text, or no entry when it is empty. The subnet must be a
  // private network (PublicLanSubnet); the probe is an address and a port.
  QCoro::Task<void> setLanSubnet(std::string id, std::string text);
  QCoro::Task<void> setLanProbe(std::string id, std::string text);
  // Parses the link or client file (the parser's error reaches the caller,
  // nothing stored) and saves it as an own server: a saved server with the
  // same address, port and credential is updated in place; its id. The
  // home network comes from the link's "lan" or the file's "# lan=" line.
  QCoro::Task<std::string> addFromLink(std::string text, std::optional<std::string> name);
  // A blank name or an unknown id changes nothing.
  QCoro::Task<void> renameServer(std::string id, std::string name);
  // Unmarks the server (its subnet, probe, roles) and removes it from the
  // server list.
  QCoro::Task<void> forget(std::string id);
  QCoro::Task<void> clearHomeRoute();

 private:
  // Makes the server the choice, tells the controller of a manual pick and
  // connects.
  QCoro::Task<void> connectTo(std::string id);
  QCoro::Task<void> reconnect();
  QCoro::Task<std::vector<Server>> servers();
  bool tunnelUp();

  VpnServices& vpn_;
  VpnController& controller_;
  SelfServerController& vless_;
  SelfServerRepository repo_;
  Lifetime life_;
};

}  // namespace ql
