#pragma once

#include "app/core/own_servers/own_server_controller.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql {

class PrefsStore;
class SecureStore;
class OwnServersFace;

// The WireGuard server's repository entries and host methods.
struct WgServerKind {
  using Params = SelfServerWgParams;
  using State = SelfServerWgState;
  static constexpr const char* kProtocol = "UDP";
  static constexpr const char* kMappingDescription = "Quillon Link WireGuard";
  static constexpr const char* kPreparing = "preparing the own WireGuard server";
  static constexpr const char* kStopping = "stopping the own WireGuard server";
  static constexpr const char* kRemovingMapping = "removing the own WireGuard server's port mapping";
  static constexpr const char* kStoringKeys = "storing the own WireGuard server's keys";

  static QCoro::Task<Params> load(SelfServerRepository& repo);
  static QCoro::Task<void> save(SelfServerRepository& repo, const Params& params);
  static Params adopt(Params params) { return params; }
  static bool wanted(const SelfServerRepository& repo);
  static PrefsWrite setWanted(SelfServerRepository& repo, bool wanted);
  static bool autostart(const SelfServerRepository& repo);
  static PrefsWrite setAutostart(SelfServerRepository& repo, bool enabled);
  // Carries the home LAN, the client network and the LAN flag besides the
  // configuration; the configuration is made before the request.
  static QCoro::Task<void> startServer(OwnServersFace& host, const Params& params);
  static QCoro::Task<void> stopServer(OwnServersFace& host);
  static QCoro::Task<QString> status(OwnServersFace& host);
  static QCoro::Task<std::map<QString, QString>> genKeys(OwnServersFace& host);
  // The server's keys only: peers keep theirs.
  static Params withKeys(const Params& now, const std::string& privateKey, const std::string& publicKey,
                         const OwnServerOptions& options);
};

extern template class OwnServerController<WgServerKind>;

// This computer's own WireGuard server (a sing-box endpoint), as
// SelfServerController runs the VLESS server, and its client devices. The
// differences: the start request carries the home LAN, the client network
// (the helper makes its NAT for it) and the LAN flag, and may end in
// `natConflict`; the UDP port is always mapped after a start; `refresh`
// never probes; a key regeneration changes the server's keys only (a
// running server takes them at its next start). A change of the peer
// list restarts a running server (should-run flag kept); names and the
// full-tunnel flag touch only the client files.
//
// The state takes the stored external address when the controller is made
// (the address the VLESS controller's manual entry and both probes store);
// after that only this controller's probe changes it. Its remembered
// gateway is its own.
class SelfServerWgController : public OwnServerController<WgServerKind> {
 public:
  SelfServerWgController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~SelfServerWgController() override;

  // Follows the helper; never probes (the mapping is made after a start).
  QCoro::Task<void> refresh();

  // A new device at the next free address (named by its address when the
  // trimmed name is empty), with a preshared key; none, with
  // `keygenFailed`, when no key pair came or the client network is full.
  QCoro::Task<std::optional<WgPeer>> addPeer(std::string name);
  // Every peer with that public key goes.
  QCoro::Task<void> removePeer(std::string publicKey);
  // No restart: names are not part of the server configuration.
  QCoro::Task<void> renamePeer(std::string publicKey, std::string name);
  // No restart: the flag changes only the client file.
  QCoro::Task<void> setPeerFullTunnel(std::string publicKey, bool fullTunnel);
  // The device's client file, or none while keys or the external address
  // are missing.
  std::optional<std::string> peerConf(const WgPeer& peer) const;
  // The static route the router needs so that other home computers reach
  // the clients: (client network, this computer's address towards the
  // router), or none without a gateway.
  QCoro::Task<std::optional<std::pair<std::string, std::string>>> routeHint();

 private:
  QCoro::Task<void> restartIfRunning();
  // Saves and publishes a new peer list.
  QCoro::Task<void> savePeers(std::vector<WgPeer> peers);
};

}  // namespace ql
