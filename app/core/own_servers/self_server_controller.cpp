#include "app/core/own_servers/self_server_controller.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/myserver/self_server_config.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/util/uuid.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <map>

namespace ql {
namespace {

constexpr const char* kMappingDescription = "Quillon Link";

std::string keyOf(const std::map<QString, QString>& keys, const char* name) {
  const auto it = keys.find(QString::fromLatin1(name));
  return it == keys.end() ? std::string() : it->second.toStdString();
}

void record(const std::weak_ptr<ErrorLog>& log, const char* what, std::exception_ptr error) {
  if (auto l = log.lock()) l->record(what, error);
}

}  // namespace

SelfServerParams normalizeDecoy(SelfServerParams params) {
  if (params.decoy != defaultDecoyHost()) params.decoy = std::string(defaultDecoyHost());
  return params;
}

SelfServerController::SelfServerController(VpnPlatformChannel& host, PrefsStore& prefs, SecureStore& secure,
                                           OwnServerOptions options)
    : host_(host), repo_(prefs, secure), options_(std::move(options)) {
  SelfServerState initial;
  initial.params = normalizeDecoy(SelfServerParams{});
  initial.externalHost = repo_.externalHost();
  state_.set(std::move(initial));
  autostart_.set(repo_.autostart());
}

SelfServerController::~SelfServerController() = default;

void SelfServerController::publish(const SelfServerState::Changes& changes) {
  state_.set(state_.get().copyWith(changes));
}

QCoro::Task<void> SelfServerController::build() {
  if (built_) co_return;
  QPointer<SelfServerController> self(this);
  SelfServerParams loaded = co_await repo_.load();
  if (!self || built_) co_return;
  built_ = true;
  // Only the built-in decoy is allowed; the replacement is not stored.
  publish({.params = normalizeDecoy(std::move(loaded))});
}

QCoro::Task<void> SelfServerController::start() {
  QPointer<SelfServerController> self(this);
  publish({.run = SelfServerRunState::starting, .clearError = true, .busy = true});
  try {
    co_await build();
    if (!self) co_return;
    if (!current().params.isComplete()) {
      const bool made = co_await regenerateKeys();
      if (!self) co_return;
      if (!made) {
        // regenerateKeys left keygenFailed.
        publish({.run = SelfServerRunState::failed, .busy = false});
        co_return;
      }
    }
    // The home LAN the link advertises, as it is now.
    if (const std::optional<std::string> lan = detectHomeLan(options_.network);
        lan && *lan != current().params.lanSubnet) {
      SelfServerParams withLan = current().params.copyWith({.lanSubnet = *lan});
      publish({.params = withLan});
      QCoro::Task<void> save = repo_.save(withLan);
      co_await save;
      if (!self) co_return;
    }
  } catch (...) {
    if (!self) co_return;
    record(options_.errorLog, "preparing the own VLESS server", std::current_exception());
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed, .busy = false});
    co_return;
  }

  const QString config = QString::fromStdString(buildSelfServerXrayConfig(current().params));
  const std::int64_t port = current().params.port;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> request = host_.startSelfServer(config, port);
    co_await request;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    publish({.run = SelfServerRunState::failed, .error = startErrorOf(failure), .busy = false});
    co_return;
  }
  (void)repo_.setWanted(true);
  publish({.run = SelfServerRunState::running, .busy = false});
  co_await probeExternalHost(/*openPort=*/true, /*userAsked=*/false);
}

QCoro::Task<void> SelfServerController::stop(StopOptions options) {
  QPointer<SelfServerController> self(this);
  publish({.run = SelfServerRunState::stopping, .busy = true});
  std::exception_ptr failure;
  try {
    co_await host_.stopSelfServer();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // The host could not pass the stop on: show what the helper says
    // rather than a stop that did not happen.
    record(options_.errorLog, "stopping the own VLESS server", failure);
    const QString word = co_await host_.selfServerStatus();
    if (!self) co_return;
    if (word == QLatin1String("running")) {
      publish({.run = SelfServerRunState::running, .busy = false});
      co_return;
    }
  }
  if (!options.keepWanted) (void)repo_.setWanted(false);
  publish({.run = SelfServerRunState::stopped, .busy = false});

  if (!*gateway_) co_return;
  const int port = static_cast<int>(options.portOverride.value_or(current().params.port));
  QCoro::Task<void> removal = removeRouterMapping(options_.network, gateway_, port, QStringLiteral("TCP"));
  if (options.keepWanted) {
    co_await removal;
  } else {
    runDetached(std::move(removal), "removing the own VLESS server's port mapping", options_.errorLog);
  }
}

QCoro::Task<void> SelfServerController::refresh() {
  QPointer<SelfServerController> self(this);
  const QString word = co_await host_.selfServerStatus();
  if (!self) co_return;
  const bool running = word == QLatin1String("running");
  if (running) {
    publish({.run = SelfServerRunState::running, .clearError = true});
  } else if (repo_.wanted()) {
    // It should run but does not.
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed});
  } else {
    publish({.run = SelfServerRunState::stopped, .clearError = true});
  }
  const std::optional<std::string>& host = current().externalHost;
  if (running && (!host || host->empty())) {
    runDetached(probeExternalHost(/*openPort=*/false, /*userAsked=*/false), "probing the own VLESS server's address",
                options_.errorLog);
  }
}

QCoro::Task<bool> SelfServerController::regenerateKeys() {
  QPointer<SelfServerController> self(this);
  publish({.clearError = true, .busy = true});
  co_await build();
  if (!self) co_return false;
  const std::map<QString, QString> keys = co_await host_.selfServerGenKeys();
  if (!self) co_return false;
  const std::string privateKey = keyOf(keys, "privateKey");
  const std::string publicKey = keyOf(keys, "publicKey");
  if (!privateKey.empty() && !publicKey.empty()) {
    const SelfServerParams& now = current().params;
    UuidGenerator& uuids = options_.uuids != nullptr ? *options_.uuids : defaultUuidGenerator();
    const std::string uuid = now.uuid.empty() ? uuids.newV4() : now.uuid;
    SelfServerParams fresh =
        now.copyWith({.uuid = uuid, .privateKey = privateKey, .publicKey = publicKey, .shortId = generateShortId()});
    std::exception_ptr failure;
    try {
      QCoro::Task<void> save = repo_.save(fresh);
      co_await save;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return false;
    if (!failure) {
      publish({.params = fresh, .busy = false});
      co_return true;
    }
    // Keys that cannot be kept are no keys: using them would hand out
    // links that stop working at the next start.
    record(options_.errorLog, "storing the own VLESS server's keys", failure);
  }
  publish({.error = SelfServerError::keygenFailed, .busy = false});
  co_return false;
}

QCoro::Task<void> SelfServerController::updateParams(SelfServerParams params) {
  QPointer<SelfServerController> self(this);
  co_await build();
  if (!self) co_return;
  const bool wasRunning = current().run == SelfServerRunState::running;
  const std::int64_t oldPort = current().params.port;
  publish({.params = params});
  QCoro::Task<void> save = repo_.save(params);
  co_await save;
  if (!self || !wasRunning) co_return;
  co_await stop({.keepWanted = true, .portOverride = oldPort});
  if (!self) co_return;
  co_await start();
}

QCoro::Task<void> SelfServerController::setAutostart(bool enabled) {
  (void)repo_.setAutostart(enabled);
  autostart_.set(enabled);
  if (enabled && current().run != SelfServerRunState::running) co_await start();
}

QCoro::Task<void> SelfServerController::autostartIfEnabled() {
  QPointer<SelfServerController> self(this);
  if (!repo_.autostart()) co_return;
  co_await build();
  if (!self || !current().params.isComplete()) co_return;
  const QString word = co_await host_.selfServerStatus();
  if (!self) co_return;
  if (word == QLatin1String("running")) {
    publish({.run = SelfServerRunState::running});
    co_return;
  }
  co_await start();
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
  co_await probeExternalHost(current().run == SelfServerRunState::running, /*userAsked=*/true);
}

std::optional<std::string> SelfServerController::currentLink() const {
  const SelfServerState& s = current();
  if (!s.params.isComplete() || !s.externalHost || s.externalHost->empty()) return std::nullopt;
  return buildSelfServerVlessLink(s.params, *s.externalHost, serverName());
}

std::string SelfServerController::serverName() const {
  const std::string& name = current().params.name;
  return name.empty() ? std::string(kDefaultSelfServerName) : name;
}

QCoro::Task<void> SelfServerController::probeExternalHost(bool openPort, bool userAsked) {
  QPointer<SelfServerController> self(this);
  publish({.busy = true});
  std::optional<RouterMapping> mapping;
  if (openPort) {
    mapping = RouterMapping{static_cast<int>(current().params.port), QStringLiteral("TCP"),
                            QString::fromLatin1(kMappingDescription)};
  }
  QCoro::Task<RouterProbeOutcome> probe = probeRouter(options_.network, gateway_, mapping);
  const RouterProbeOutcome outcome = co_await probe;
  if (!self) co_return;
  const std::optional<std::string> address = adoptProbedAddress(repo_, outcome.address, userAsked);
  publish({.externalHost = address, .upnp = outcome.upnp, .busy = false});
}

}  // namespace ql
