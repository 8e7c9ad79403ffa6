#pragma once

#include "app/core/myserver/self_server_repository.h"
#include "app/core/myserver/self_server_state.h"
#include "app/core/own_servers/own_server_network.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ql {

class PrefsStore;
class SecureStore;
class VpnPlatformChannel;

// This computer's own WireGuard server (a sing-box endpoint), as
// SelfServerController runs the VLESS server, and its client devices. The
// differences: the start request carries the home LAN, the client network
// (the helper makes its NAT for it) and the LAN flag, and may end in
// `natConflict`; the UDP port is always mapped after a start; `refresh`
// never probes; a key regeneration changes the server's keys only. A
// change of the peer list restarts a running server (should-run flag
// kept); names and the full-tunnel flag touch only the client files.
//
// The state takes the stored external address when the controller is made
// (the address the VLESS controller's manual entry and both probes store);
// after that only this controller's probe changes it. Its remembered
// gateway is its own.
class SelfServerWgController : public QObject {
 public:
  using StopOptions = OwnServerStopOptions;

  SelfServerWgController(VpnPlatformChannel& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~SelfServerWgController() override;

  const Observable<SelfServerWgState>& state() const { return state_; }
  const SelfServerWgState& current() const { return state_.get(); }
  const Observable<bool>& autostart() const { return autostart_; }

  // Reads the stored parameters once (later calls return at once). Throws
  // StorageError when secure storage cannot be read.
  QCoro::Task<void> build();
  QCoro::Task<void> start();
  QCoro::Task<void> stop(StopOptions options = {});
  QCoro::Task<void> refresh();
  // True when a new server key pair was stored; peers keep their keys. A
  // running server takes it at its next start.
  QCoro::Task<bool> regenerateKeys();
  QCoro::Task<void> updateParams(SelfServerWgParams params);
  QCoro::Task<void> setAutostart(bool enabled);
  QCoro::Task<void> autostartIfEnabled();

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
  QCoro::Task<void> probeExternalHost();
  QCoro::Task<void> restartIfRunning();
  // Saves and publishes a new peer list.
  QCoro::Task<void> savePeers(std::vector<WgPeer> peers);
  void publish(const SelfServerWgState::Changes& changes);

  VpnPlatformChannel& host_;
  SelfServerRepository repo_;
  OwnServerOptions options_;
  RememberedGateway gateway_ = std::make_shared<std::optional<UpnpGateway>>();
  Observable<SelfServerWgState> state_;
  Observable<bool> autostart_;
  bool built_ = false;
};

}  // namespace ql
