#include "app/core/own_servers/self_server_controller.h"

#include "app/core/myserver/self_server_config.h"
#include "app/core/own_servers/own_server_controller_impl.h"
#include "app/core/util/uuid.h"

#include <QPointer>
#include <QString>

namespace ql {

SelfServerParams normalizeDecoy(SelfServerParams params) {
  if (params.decoy != defaultDecoyHost()) params.decoy = std::string(defaultDecoyHost());
  return params;
}

QCoro::Task<SelfServerParams> VlessServerKind::load(SelfServerRepository& repo) { return repo.load(); }

QCoro::Task<void> VlessServerKind::save(SelfServerRepository& repo, const Params& params) { return repo.save(params); }

SelfServerParams VlessServerKind::adopt(Params params) { return normalizeDecoy(std::move(params)); }

bool VlessServerKind::wanted(const SelfServerRepository& repo) { return repo.wanted(); }

PrefsWrite VlessServerKind::setWanted(SelfServerRepository& repo, bool wanted) { return repo.setWanted(wanted); }

bool VlessServerKind::autostart(const SelfServerRepository& repo) { return repo.autostart(); }

PrefsWrite VlessServerKind::setAutostart(SelfServerRepository& repo, bool enabled) {
  return repo.setAutostart(enabled);
}

QCoro::Task<void> VlessServerKind::startServer(OwnServersFace& host, const Params& params) {
  return host.startSelfServer(QString::fromStdString(buildSelfServerXrayConfig(params)), params.port);
}

QCoro::Task<void> VlessServerKind::stopServer(OwnServersFace& host) { return host.stopSelfServer(); }

QCoro::Task<QString> VlessServerKind::status(OwnServersFace& host) { return host.selfServerStatus(); }

QCoro::Task<std::map<QString, QString>> VlessServerKind::genKeys(OwnServersFace& host) {
  return host.selfServerGenKeys();
}

SelfServerParams VlessServerKind::withKeys(const Params& now, const std::string& privateKey,
                                           const std::string& publicKey, const OwnServerOptions& options) {
  UuidGenerator& uuids = options.uuids != nullptr ? *options.uuids : defaultUuidGenerator();
  const std::string uuid = now.uuid.empty() ? uuids.newV4() : now.uuid;
  return now.copyWith({.uuid = uuid, .privateKey = privateKey, .publicKey = publicKey, .shortId = generateShortId()});
}

template class OwnServerController<VlessServerKind>;

SelfServerController::SelfServerController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure,
                                           OwnServerOptions options)
    : OwnServerController(host, prefs, secure, std::move(options)) {}

SelfServerController::~SelfServerController() = default;

QCoro::Task<void> SelfServerController::refresh() {
  QPointer<SelfServerController> self(this);
  const bool running = co_await refreshRun();
  if (!self) co_return;
  const std::optional<std::string>& host = current().externalHost;
  if (running && (!host || host->empty())) {
    runDetached(probeExternalHost(/*openPort=*/false, /*userAsked=*/false), "probing the own VLESS server's address",
                options_.errorLog);
  }
}

void SelfServerController::setManualHost(const std::string& text) {
  const std::string host = QString::fromStdString(text).trimmed().toStdString();
  (void)repo_.setExternalHost(host);
  (void)repo_.setExternalHostTyped(!host.empty());
  SelfServerState next = current();
  next.externalHost = host.empty() ? std::nullopt : std::optional<std::string>(host);
  state_.set(std::move(next));
}

QCoro::Task<void> SelfServerController::recheck() {
  const bool openPort = current().run == SelfServerRunState::running;
  co_await probeExternalHost(openPort, /*userAsked=*/true);
}

std::optional<std::string> SelfServerController::currentLink() const {
  const SelfServerState& s = current();
  if (!s.params.isComplete() || !s.externalHost || s.externalHost->empty()) return std::nullopt;
  return buildSelfServerVlessLink(s.params, *s.externalHost, serverName());
}

QCoro::Task<void> SelfServerController::setServerName(std::string name) {
  QPointer<SelfServerController> self(this);
  co_await build();
  if (!self) co_return;
  SelfServerParams params = current().params.copyWith({.name = name});
  publish({.params = params});
  QCoro::Task<void> save = VlessServerKind::save(repo_, params);
  co_await save;
}

std::string SelfServerController::serverName() const {
  const std::string& name = current().params.name;
  return name.empty() ? std::string(kDefaultSelfServerName) : name;
}

}  // namespace ql
