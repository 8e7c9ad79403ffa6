/*
 * Ties the shared own-server controller to the WireGuard server and manages the list of client
 * devices. The kind's functions forward to the repository and the host, and the controller
 * template calls them for its load, start, stop and status steps. An edit of the device list goes
 * through one path: `build` first, then a changed copy of the published peers, then `savePeers`,
 * which stores before it publishes. Adding or removing a device then restarts a running server.
 * Since the controller can be destroyed during a wait, the editing methods hold a QPointer to
 * themselves and test it before touching members again.
 */
#include "app/core/own_servers/self_server_wg_controller.h"

#include "app/core/myserver/self_server_wg_config.h"
#include "app/core/own_servers/own_server_controller_impl.h"

#include <QPointer>
#include <QString>

namespace ql {
namespace {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

QCoro::Task<SelfServerWgParams> WgServerKind::load(SelfServerRepository& repo) { return repo.loadWg(); }

QCoro::Task<void> WgServerKind::save(SelfServerRepository& repo, const Params& params) { return repo.saveWg(params); }

bool WgServerKind::wanted(const SelfServerRepository& repo) { return repo.wgWanted(); }

PrefsWrite WgServerKind::setWanted(SelfServerRepository& repo, bool wanted) { return repo.setWgWanted(wanted); }

bool WgServerKind::autostart(const SelfServerRepository& repo) { return repo.wgAutostart(); }

PrefsWrite WgServerKind::setAutostart(SelfServerRepository& repo, bool enabled) { return repo.setWgAutostart(enabled); }

// Not a coroutine itself: the configuration is built while the arguments are evaluated, so an
// exception from the builder leaves this call directly and no request reaches the host.
QCoro::Task<void> WgServerKind::startServer(OwnServersFace& host, const Params& params) {
  return host.startSelfServerWg(QString::fromStdString(buildSelfServerWgConfig(params)), params.port,
                                QString::fromStdString(params.lanSubnet), QString::fromStdString(params.subnet),
                                params.allowLan);
}

QCoro::Task<void> WgServerKind::stopServer(OwnServersFace& host) { return host.stopSelfServerWg(); }

QCoro::Task<QString> WgServerKind::status(OwnServersFace& host) { return host.selfServerWgStatus(); }

QCoro::Task<std::map<QString, QString>> WgServerKind::genKeys(OwnServersFace& host) {
  return host.selfServerWgGenKeys();
}

// `copyWith` replaces just the two fields named here, so the peer list, port and networks carry
// over from `now`. The options play no part for this kind.
SelfServerWgParams WgServerKind::withKeys(const Params& now, const std::string& privateKey,
                                          const std::string& publicKey, const OwnServerOptions&) {
  return now.copyWith({.privateKey = privateKey, .publicKey = publicKey});
}

// The header declares this instantiation `extern`, so the template's code for this kind has to be
// emitted here, where the implementation header is included; without this line the users of the
// header would not link.
template class OwnServerController<WgServerKind>;

SelfServerWgController::SelfServerWgController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure,
                                               OwnServerOptions options)
    : OwnServerController(host, prefs, secure, std::move(options)) {}

SelfServerWgController::~SelfServerWgController() = default;

QCoro::Task<void> SelfServerWgController::refresh() { co_await refreshRun(); }

// The key pair comes from the host, the address from the current parameters. The peer is returned
// with its private key once the list is stored and a running server has been restarted.
QCoro::Task<std::optional<WgPeer>> SelfServerWgController::addPeer(std::string name) {
  QPointer<SelfServerWgController> self(this);
  publish({.clearError = true, .busy = true});
  co_await build();
  if (!self) co_return std::nullopt;
  const std::map<QString, QString> keys = co_await host_.selfServerWgGenKeys();
  if (!self) co_return std::nullopt;
  const std::string privateKey = keyOf(keys, "privateKey");
  const std::string publicKey = keyOf(keys, "publicKey");
  // Read after both waits, and with no wait before the peer list is copied below, so the address
  // and the list belong to the same parameters.
  const std::string address = current().params.nextPeerAddress();
  if (privateKey.empty() || publicKey.empty() || address.empty()) {
    publish({.error = SelfServerError::keygenFailed, .busy = false});
    co_return std::nullopt;
  }
  const std::string shown = trimmed(name);
  // A name of blanks trims to nothing and the device is shown by its address; " Phone " becomes
  // "Phone".
  WgPeer peer{shown.empty() ? address : shown, publicKey, privateKey, address, generateWgPresharedKey(), false};
  std::vector<WgPeer> peers = current().params.peers;
  peers.push_back(peer);
  // `savePeers` publishes after a successful save, so on a throw the published list is still the
  // old one. What is left to undo is the busy flag, before the error goes on to the caller.
  try {
    QCoro::Task<void> save = savePeers(std::move(peers));
    co_await save;
  } catch (...) {
    if (self) publish({.busy = false});
    throw;
  }
  if (!self) co_return std::nullopt;
  publish({.busy = false});
  co_await restartIfRunning();
  co_return peer;
}

QCoro::Task<void> SelfServerWgController::removePeer(std::string publicKey) {
  QPointer<SelfServerWgController> self(this);
  co_await build();
  if (!self) co_return;
  // Copying the peers to keep drops duplicates of the key as well. A key that matches nothing
  // yields the same list, which is still saved and still restarts a running server.
  std::vector<WgPeer> kept;
  for (const WgPeer& p : current().params.peers) {
    if (p.publicKey != publicKey) kept.push_back(p);
  }
  QCoro::Task<void> save = savePeers(std::move(kept));
  co_await save;
  if (!self) co_return;
  co_await restartIfRunning();
}

QCoro::Task<void> SelfServerWgController::renamePeer(std::string publicKey, std::string name) {
  QPointer<SelfServerWgController> self(this);
  co_await build();
  if (!self) co_return;
  std::vector<WgPeer> peers = current().params.peers;
  // An empty result is stored as it is; the fallback to the address belongs to `addPeer`.
  const std::string newName = trimmed(name);
  for (WgPeer& p : peers) {
    if (p.publicKey == publicKey) p.name = newName;
  }
  QCoro::Task<void> save = savePeers(std::move(peers));
  co_await save;
}

QCoro::Task<void> SelfServerWgController::setPeerFullTunnel(std::string publicKey, bool fullTunnel) {
  QPointer<SelfServerWgController> self(this);
  co_await build();
  if (!self) co_return;
  std::vector<WgPeer> peers = current().params.peers;
  for (WgPeer& p : peers) {
    if (p.publicKey == publicKey) p.fullTunnel = fullTunnel;
  }
  QCoro::Task<void> save = savePeers(std::move(peers));
  co_await save;
}

QCoro::Task<void> SelfServerWgController::savePeers(std::vector<WgPeer> peers) {
  QPointer<SelfServerWgController> self(this);
  // Starts from the published parameters, so callers await `build` first. `next` is a local of the
  // coroutine and stays alive while the save runs.
  SelfServerWgParams next = current().params.copyWith({.peers = std::move(peers)});
  QCoro::Task<void> save = repo_.saveWg(next);
  co_await save;
  // Publishing comes last: a failed save throws past this line and the state keeps matching what
  // is stored.
  if (self) publish({.params = std::move(next)});
}

std::optional<std::string> SelfServerWgController::peerConf(const WgPeer& peer) const {
  const SelfServerWgState& s = current();
  // An empty host string counts as missing, because the client file needs an address to connect
  // to.
  if (!s.params.isComplete() || !s.externalHost || s.externalHost->empty()) return std::nullopt;
  return buildWgPeerConf(s.params, peer, *s.externalHost);
}

QCoro::Task<std::optional<std::pair<std::string, std::string>>> SelfServerWgController::routeHint() {
  UpnpClient client(options_.network.upnp);
  // Copied before the wait, so the result is put together from locals alone.
  const std::string subnet = current().params.subnet;
  QCoro::Task<std::optional<UpnpGateway>> find = rememberedGateway(client, gateway_);
  const std::optional<UpnpGateway> gateway = co_await find;
  if (!gateway || gateway->localAddress.isEmpty()) co_return std::nullopt;
  co_return std::make_pair(subnet, gateway->localAddress.toStdString());
}

QCoro::Task<void> SelfServerWgController::restartIfRunning() {
  QPointer<SelfServerWgController> self(this);
  // In any other run state nothing happens here; the stored list is used by the next start.
  if (current().run != SelfServerRunState::running) co_return;
  // `keepWanted` leaves the should-run flag set, since this stop is half of a restart and not the
  // user's wish to end the server.
  co_await stop({.keepWanted = true});
  if (!self) co_return;
  co_await start();
}

}  // namespace ql
