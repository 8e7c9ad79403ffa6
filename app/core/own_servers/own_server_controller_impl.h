#pragma once

// The members of OwnServerController, included only by the two
// controllers' sources, which instantiate it for their kinds.

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/own_servers/own_server_controller.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace ql {
namespace own_server_detail {

inline void record(const std::weak_ptr<ErrorLog>& log, const char* what, std::exception_ptr error) {
  if (auto l = log.lock()) l->record(what, error);
}

}  // namespace own_server_detail

template <class Kind>
OwnServerController<Kind>::OwnServerController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure,
                                               OwnServerOptions options)
    : host_(host), repo_(prefs, secure), options_(std::move(options)) {
  State initial;
  initial.params = Kind::adopt(Params{});
  initial.externalHost = repo_.externalHost();
  state_.set(std::move(initial));
  autostart_.set(Kind::autostart(repo_));
}

template <class Kind>
OwnServerController<Kind>::~OwnServerController() = default;

template <class Kind>
void OwnServerController<Kind>::publish(const typename State::Changes& changes) {
  state_.set(state_.get().copyWith(changes));
}

template <class Kind>
std::string OwnServerController<Kind>::keyOf(const std::map<QString, QString>& keys, const char* name) {
  const auto it = keys.find(QString::fromLatin1(name));
  return it == keys.end() ? std::string() : it->second.toStdString();
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::build() {
  if (built_) co_return;
  QPointer<OwnServerController> self(this);
  QCoro::Task<Params> load = Kind::load(repo_);
  Params loaded = co_await load;
  if (!self || built_) co_return;
  built_ = true;
  publish({.params = Kind::adopt(std::move(loaded))});
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::start() {
  QPointer<OwnServerController> self(this);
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
      // The key pair's own operation ended busy; the start goes on.
      publish({.busy = true});
    }
    // The home LAN the link or client files advertise, as it is now.
    if (const std::optional<std::string> lan = detectHomeLan(options_.network);
        lan && *lan != current().params.lanSubnet) {
      Params withLan = current().params.copyWith({.lanSubnet = *lan});
      publish({.params = withLan});
      QCoro::Task<void> save = Kind::save(repo_, withLan);
      co_await save;
      if (!self) co_return;
    }
  } catch (...) {
    if (!self) co_return;
    own_server_detail::record(options_.errorLog, Kind::kPreparing, std::current_exception());
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed, .busy = false});
    co_return;
  }

  QCoro::Task<void> request = Kind::startServer(host_, current().params);
  std::exception_ptr failure;
  try {
    co_await request;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    publish({.run = SelfServerRunState::failed, .error = startErrorOf(failure), .busy = false});
    co_return;
  }
  (void)Kind::setWanted(repo_, true);
  publish({.run = SelfServerRunState::running, .busy = false});
  co_await probeExternalHost(/*openPort=*/true, /*userAsked=*/false);
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::stop(StopOptions options) {
  QPointer<OwnServerController> self(this);
  publish({.run = SelfServerRunState::stopping, .busy = true});
  std::exception_ptr failure;
  try {
    co_await Kind::stopServer(host_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // The host could not pass the stop on: show what the helper says
    // rather than a stop that did not happen.
    own_server_detail::record(options_.errorLog, Kind::kStopping, failure);
    const QString word = co_await Kind::status(host_);
    if (!self) co_return;
    if (word == QLatin1String("running")) {
      publish({.run = SelfServerRunState::running, .busy = false});
      co_return;
    }
  }
  if (!options.keepWanted) (void)Kind::setWanted(repo_, false);
  publish({.run = SelfServerRunState::stopped, .busy = false});

  if (!*gateway_) co_return;
  const int port = static_cast<int>(options.portOverride.value_or(current().params.port));
  QCoro::Task<void> removal =
      removeRouterMapping(options_.network, gateway_, port, QString::fromLatin1(Kind::kProtocol));
  if (options.keepWanted) {
    co_await removal;
  } else {
    runDetached(std::move(removal), Kind::kRemovingMapping, options_.errorLog);
  }
}

template <class Kind>
QCoro::Task<bool> OwnServerController<Kind>::refreshRun() {
  QPointer<OwnServerController> self(this);
  const QString word = co_await Kind::status(host_);
  if (!self) co_return false;
  const bool running = word == QLatin1String("running");
  if (running) {
    publish({.run = SelfServerRunState::running, .clearError = true});
  } else if (Kind::wanted(repo_)) {
    // It should run but does not.
    publish({.run = SelfServerRunState::failed, .error = SelfServerError::startFailed});
  } else {
    publish({.run = SelfServerRunState::stopped, .clearError = true});
  }
  co_return running;
}

template <class Kind>
QCoro::Task<bool> OwnServerController<Kind>::regenerateKeys() {
  QPointer<OwnServerController> self(this);
  publish({.clearError = true, .busy = true});
  co_await build();
  if (!self) co_return false;
  const std::map<QString, QString> keys = co_await Kind::genKeys(host_);
  if (!self) co_return false;
  const std::string privateKey = keyOf(keys, "privateKey");
  const std::string publicKey = keyOf(keys, "publicKey");
  if (!privateKey.empty() && !publicKey.empty()) {
    Params fresh = Kind::withKeys(current().params, privateKey, publicKey, options_);
    std::exception_ptr failure;
    try {
      QCoro::Task<void> save = Kind::save(repo_, fresh);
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
    // links and client files that stop working at the next start.
    own_server_detail::record(options_.errorLog, Kind::kStoringKeys, failure);
  }
  publish({.error = SelfServerError::keygenFailed, .busy = false});
  co_return false;
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::updateParams(Params params) {
  QPointer<OwnServerController> self(this);
  co_await build();
  if (!self) co_return;
  const bool wasRunning = current().run == SelfServerRunState::running;
  const std::int64_t oldPort = current().params.port;
  publish({.params = params});
  QCoro::Task<void> save = Kind::save(repo_, params);
  co_await save;
  if (!self || !wasRunning) co_return;
  co_await stop({.keepWanted = true, .portOverride = oldPort});
  if (!self) co_return;
  co_await start();
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::setAutostart(bool enabled) {
  (void)Kind::setAutostart(repo_, enabled);
  autostart_.set(enabled);
  if (enabled && current().run != SelfServerRunState::running) co_await start();
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::autostartIfEnabled() {
  QPointer<OwnServerController> self(this);
  if (!Kind::autostart(repo_)) co_return;
  co_await build();
  if (!self || !current().params.isComplete()) co_return;
  const QString word = co_await Kind::status(host_);
  if (!self) co_return;
  if (word == QLatin1String("running")) {
    publish({.run = SelfServerRunState::running});
    co_return;
  }
  co_await start();
}

template <class Kind>
QCoro::Task<void> OwnServerController<Kind>::probeExternalHost(bool openPort, bool userAsked) {
  QPointer<OwnServerController> self(this);
  publish({.busy = true});
  std::optional<RouterMapping> mapping;
  if (openPort) {
    mapping = RouterMapping{static_cast<int>(current().params.port), QString::fromLatin1(Kind::kProtocol),
                            QString::fromLatin1(Kind::kMappingDescription)};
  }
  QCoro::Task<RouterProbeOutcome> probe = probeRouter(options_.network, gateway_, mapping);
  const RouterProbeOutcome outcome = co_await probe;
  if (!self) co_return;
  const std::optional<std::string> address = adoptProbedAddress(repo_, outcome.address, userAsked);
  publish({.externalHost = address, .upnp = outcome.upnp, .busy = false});
}

}  // namespace ql
