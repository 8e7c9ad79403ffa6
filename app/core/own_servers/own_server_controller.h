#pragma once

#include "app/core/myserver/self_server_repository.h"
#include "app/core/myserver/self_server_state.h"
#include "app/core/own_servers/own_server_network.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace ql {

class PrefsStore;
class SecureStore;
class OwnServersFace;

// What the two own-server controllers share: the run state, the stored
// parameters, keys, start and stop through the host, the should-run and
// start-with-the-application flags and the port on the home router. The
// two servers differ only in which repository entries and host methods they
// use, so `Kind` names those (SelfServerController and
// SelfServerWgController each declare one):
//
//   Params, State                  the parameters and the published state
//   kProtocol, kMappingDescription the router mapping ("TCP"/"UDP")
//   kPreparing, kStopping, kRemovingMapping, kStoringKeys
//                                  what the error log is told
//   load, save                     the stored parameters
//   adopt                          parameters as read, made usable
//   wanted, setWanted, autostart, setAutostart
//                                  the stored flags
//   startServer, stopServer, status, genKeys
//                                  the host methods
//   withKeys                       parameters with a new key pair
//
// Only the two kinds are instantiated (in their controllers' sources).
template <class Kind>
class OwnServerController : public QObject {
 public:
  using Params = typename Kind::Params;
  using State = typename Kind::State;
  using StopOptions = OwnServerStopOptions;

  OwnServerController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~OwnServerController() override;

  // Published on every change.
  const Observable<State>& state() const { return state_; }
  const State& current() const { return state_.get(); }
  // The stored start-with-the-application flag.
  const Observable<bool>& autostart() const { return autostart_; }

  // Reads the stored parameters once (later calls return at once). Throws
  // StorageError when secure storage cannot be read.
  QCoro::Task<void> build();
  QCoro::Task<void> start();
  QCoro::Task<void> stop(StopOptions options = {});
  // True when a new key pair was stored.
  QCoro::Task<bool> regenerateKeys();
  // Stores the parameters; a running server is restarted with them (the
  // old port's mapping removed, the new one made).
  QCoro::Task<void> updateParams(Params params);
  QCoro::Task<void> setAutostart(bool enabled);
  // At application start: when the flag is set and the keys exist, a
  // server the helper does not run is started.
  QCoro::Task<void> autostartIfEnabled();

 protected:
  // Takes the helper's status into the run state; true when it runs.
  QCoro::Task<bool> refreshRun();
  // Maps the port when asked to and finds the external address; a typed
  // one stays unless the user asked.
  QCoro::Task<void> probeExternalHost(bool openPort, bool userAsked);
  void publish(const typename State::Changes& changes);
  // A key the helper sent, or empty.
  static std::string keyOf(const std::map<QString, QString>& keys, const char* name);

  OwnServersFace& host_;
  SelfServerRepository repo_;
  OwnServerOptions options_;
  RememberedGateway gateway_ = std::make_shared<std::optional<UpnpGateway>>();
  Observable<State> state_;
  Observable<bool> autostart_;
  bool built_ = false;
};

}  // namespace ql
