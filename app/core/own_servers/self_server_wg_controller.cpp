#include "app/core/own_servers/self_server_wg_controller.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/myserver/self_server_wg_config.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <map>

namespace ql {
namespace {

constexpr const char* kMappingDescription = "Quillon Link WireGuard";

std::string keyOf(const std::map<QString, QString>& keys, const char* name) {
  const auto it = keys.find(QString::fromLatin1(name));
  return it == keys.end() ? std::string() : it->second.toStdString();
}

void record(const std::weak_ptr<ErrorLog>& log, const char* what, std::exception_ptr error) {
  if (auto l = log.lock()) l->record(what, error);
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

SelfServerWgController::SelfServerWgController(VpnPlatformChannel& host, PrefsStore& prefs, SecureStore& secure,
                                               OwnServerOptions options)
    : host_(host), repo_(prefs, secure), options_(std::move(options)) {
  SelfServerWgState initial;
  initial.externalHost = repo_.externalHost();
  state_.set(std::move(initial));
  autostart_.set(repo_.wgAutostart());
}

SelfServerWgController::~SelfServerWgController() = default;

void SelfServerWgController::publish(const SelfServerWgState::Changes& changes) {
  state_.set(state_.get().copyWith(changes));
}

QCoro::Task<void> SelfServerWgController::build() {
  if (built_) co_return;
  QPointer<SelfServerWgController> self(this);
  SelfServerWgParams loaded = co_await repo_.loadWg();
  if (!self || built_) co_return;
  built_ = true;
  publish({.params = std::move(loaded)});
}

QCoro::Task<void> SelfServerWgController::start() {
  QPointer<SelfServerWgController> self(this);
  publish({.run = SelfServerRunState::starting, .clearError = true, .busy = true});
  try {
    co_await build();
    if (!self) co_return;
    if (!current().params.isComplete()) {
      const bool made = co_await regenerateKeys();
      if (!self) co_return;
      if (!made) {
        publish({.run = SelfServerRunState::failed, .busy = false});
        co_return;
      }
    }
    if (const std::optional<std::string> lan = detectHomeLan(options_.network);
        lan && *lan != current().params.lanSubnet) {
      SelfServerWgParams withLan = current().params.copyWith({.lanSubnet = *lan});
      publish({.params = withLan});
      QCoro::Task<void> save = repo_.saveWg(withLan);
      co_await save;
      if (!self) co_return;
    }
  } catch (...) {
    if (!self) co_return;
    record(options_.errorLog, "preparing the own WireGuard server", std::current_exception());
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed, .busy = false});
    co_return;
  }

  const SelfServerWgParams& params = current().params;
  const QString config = QString::fromStdString(buildSelfServerWgConfig(params));
  const std::int64_t port = params.port;
  const QString lan = QString::fromStdString(params.lanSubnet);
  const QString wgnet = QString::fromStdString(params.subnet);
  const bool allowLan = params.allowLan;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> request = host_.startSelfServerWg(config, port, lan, wgnet, allowLan);
    co_await request;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    publish({.run = SelfServerRunState::failed, .error = startErrorOf(failure), .busy = false});
    co_return;
  }
  (void)repo_.setWgWanted(true);
  publish({.run = SelfServerRunState::running, .busy = false});
  co_await probeExternalHost();
}

QCoro::Task<void> SelfServerWgController::stop(StopOptions options) {
  QPointer<SelfServerWgController> self(this);
  publish({.run = SelfServerRunState::stopping, .busy = true});
  std::exception_ptr failure;
  try {
    co_await host_.stopSelfServerWg();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    record(options_.errorLog, "stopping the own WireGuard server", failure);
    const QString word = co_await host_.selfServerWgStatus();
    if (!self) co_return;
    if (word == QLatin1String("running")) {
      publish({.run = SelfServerRunState::running, .busy = false});
      co_return;
    }
  }
  if (!options.keepWanted) (void)repo_.setWgWanted(false);
  publish({.run = SelfServerRunState::stopped, .busy = false});

  if (!*gateway_) co_return;
  const int port = static_cast<int>(options.portOverride.value_or(current().params.port));
  QCoro::Task<void> removal = removeRouterMapping(options_.network, gateway_, port, QStringLiteral("UDP"));
  if (options.keepWanted) {
    co_await removal;
  } else {
    runDetached(std::move(removal), "removing the own WireGuard server's port mapping", options_.errorLog);
  }
}

QCoro::Task<void> SelfServerWgController::refresh() {
  QPointer<SelfServerWgController> self(this);
  const QString word = co_await host_.selfServerWgStatus();
  if (!self) co_return;
  if (word == QLatin1String("running")) {
    publish({.run = SelfServerRunState::running, .clearError = true});
  } else if (repo_.wgWanted()) {
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed});
  } else {
    publish({.run = SelfServerRunState::stopped, .clearError = true});
  }
}

QCoro::Task<bool> SelfServerWgController::regenerateKeys() {
  QPointer<SelfServerWgController> self(this);
  publish({.clearError = true, .busy = true});
  co_await build();
  if (!self) co_return false;
  const std::map<QString, QString> keys = co_await host_.selfServerWgGenKeys();
  if (!self) co_return false;
  const std::string privateKey = keyOf(keys, "privateKey");
  const std::string publicKey = keyOf(keys, "publicKey");
  if (!privateKey.empty() && !publicKey.empty()) {
    SelfServerWgParams fresh = current().params.copyWith({.privateKey = privateKey, .publicKey = publicKey});
    std::exception_ptr failure;
    try {
      QCoro::Task<void> save = repo_.saveWg(fresh);
      co_await save;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return false;
    if (!failure) {
      publish({.params = fresh, .busy = false});
      co_return true;
    }
    record(options_.errorLog, "storing the own WireGuard server's keys", failure);
  }
  publish({.error = SelfServerError::keygenFailed, .busy = false});
  co_return false;
}

QCoro::Task<void> SelfServerWgController::updateParams(SelfServerWgParams params) {
  QPointer<SelfServerWgController> self(this);
  co_await build();
  if (!self) co_return;
  const bool wasRunning = current().run == SelfServerRunState::running;
  const std::int64_t oldPort = current().params.port;
  publish({.params = params});
  QCoro::Task<void> save = repo_.saveWg(params);
  co_await save;
  if (!self || !wasRunning) co_return;
  co_await stop({.keepWanted = true, .portOverride = oldPort});
  if (!self) co_return;
  co_await start();
}

QCoro::Task<void> SelfServerWgController::setAutostart(bool enabled) {
  (void)repo_.setWgAutostart(enabled);
  autostart_.set(enabled);
  if (enabled && current().run != SelfServerRunState::running) co_await start();
}

QCoro::Task<void> SelfServerWgController::autostartIfEnabled() {
  QPointer<SelfServerWgController> self(this);
  if (!repo_.wgAutostart()) co_return;
  co_await build();
  if (!self || !current().params.isComplete()) co_return;
  const QString word = co_await host_.selfServerWgStatus();
  if (!self) co_return;
  if (word == QLatin1String("running")) {
    publish({.run = SelfServerRunState::running});
    co_return;
  }
  co_await start();
}

QCoro::Task<std::optional<WgPeer>> SelfServerWgController::addPeer(std::string name) {
  QPointer<SelfServerWgController> self(this);
  publish({.clearError = true, .busy = true});
  co_await build();
  if (!self) co_return std::nullopt;
  const std::map<QString, QString> keys = co_await host_.selfServerWgGenKeys();
  if (!self) co_return std::nullopt;
  const std::string privateKey = keyOf(keys, "privateKey");
  const std::string publicKey = keyOf(keys, "publicKey");
  const std::string address = current().params.nextPeerAddress();
  if (privateKey.empty() || publicKey.empty() || address.empty()) {
    publish({.error = SelfServerError::keygenFailed, .busy = false});
    co_return std::nullopt;
  }
  const std::string shown = trimmed(name);
  WgPeer peer{shown.empty() ? address : shown, publicKey, privateKey, address, generateWgPresharedKey(), false};
  std::vector<WgPeer> peers = current().params.peers;
  peers.push_back(peer);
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
  SelfServerWgParams next = current().params.copyWith({.peers = std::move(peers)});
  QCoro::Task<void> save = repo_.saveWg(next);
  co_await save;
  if (self) publish({.params = std::move(next)});
}

std::optional<std::string> SelfServerWgController::peerConf(const WgPeer& peer) const {
  const SelfServerWgState& s = current();
  if (!s.params.isComplete() || !s.externalHost || s.externalHost->empty()) return std::nullopt;
  return buildWgPeerConf(s.params, peer, *s.externalHost);
}

QCoro::Task<std::optional<std::pair<std::string, std::string>>> SelfServerWgController::routeHint() {
  UpnpClient client(options_.network.upnp);
  const std::string subnet = current().params.subnet;
  QCoro::Task<std::optional<UpnpGateway>> find = rememberedGateway(client, gateway_);
  const std::optional<UpnpGateway> gateway = co_await find;
  if (!gateway || gateway->localAddress.isEmpty()) co_return std::nullopt;
  co_return std::make_pair(subnet, gateway->localAddress.toStdString());
}

QCoro::Task<void> SelfServerWgController::restartIfRunning() {
  QPointer<SelfServerWgController> self(this);
  if (current().run != SelfServerRunState::running) co_return;
  co_await stop({.keepWanted = true});
  if (!self) co_return;
  co_await start();
}

QCoro::Task<void> SelfServerWgController::probeExternalHost() {
  QPointer<SelfServerWgController> self(this);
  publish({.busy = true});
  const std::optional<RouterMapping> mapping = RouterMapping{
      static_cast<int>(current().params.port), QStringLiteral("UDP"), QString::fromLatin1(kMappingDescription)};
  QCoro::Task<RouterProbeOutcome> probe = probeRouter(options_.network, gateway_, mapping);
  const RouterProbeOutcome outcome = co_await probe;
  if (!self) co_return;
  const std::optional<std::string> address = adoptProbedAddress(repo_, outcome.address, false);
  publish({.externalHost = address, .upnp = outcome.upnp, .busy = false});
}

}  // namespace ql
