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

namespace ql {

class PrefsStore;
class SecureStore;
class VpnPlatformChannel;

// This computer's own VLESS server (xray with REALITY), from the
// application's side: keys made by the helper service, the engine
// configuration, start and stop through the desktop host, the run state,
// the port on the home router and the external address that share links
// carry, and the start with the application. The helper service owns the
// process (it restarts a dead server and brings it back at its own start),
// so the state follows it only through `refresh` and `autostartIfEnabled`.
//
// Operations run on the UI event loop and interleave at their waits; the
// screens use `busy` to keep them apart. Nothing of a start failure is
// thrown: it ends in run `failed` with an error kind. The controller lives
// as long as the application; work it started that is still running when
// it goes stops at its next wait.
class SelfServerController : public QObject {
 public:
  using StopOptions = OwnServerStopOptions;

  SelfServerController(VpnPlatformChannel& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~SelfServerController() override;

  // Published on every change.
  const Observable<SelfServerState>& state() const { return state_; }
  const SelfServerState& current() const { return state_.get(); }
  // The stored start-with-the-application flag.
  const Observable<bool>& autostart() const { return autostart_; }

  // Reads the stored parameters once (later calls return at once); a
  // stored decoy that is not allowed is shown and used as the default one.
  // Throws StorageError when secure storage cannot be read.
  QCoro::Task<void> build();
  QCoro::Task<void> start();
  QCoro::Task<void> stop(StopOptions options = {});
  QCoro::Task<void> refresh();
  // True when a new key pair was stored; the user id stays, the short id
  // is new (links shared earlier stop working).
  QCoro::Task<bool> regenerateKeys();
  // Stores the parameters; a running server is restarted with them (the
  // old port's mapping removed, the new one made).
  QCoro::Task<void> updateParams(SelfServerParams params);
  QCoro::Task<void> setAutostart(bool enabled);
  // At application start: when the flag is set and the keys exist, a
  // server the helper does not run is started.
  QCoro::Task<void> autostartIfEnabled();
  // The address the user typed (trimmed); empty removes it. A typed
  // address is kept by later probes until the user asks for one (recheck).
  void setManualHost(const std::string& text);
  // The probe the user asks for: maps the port while the server runs and
  // takes the address found even over a typed one.
  QCoro::Task<void> recheck();
  // The share link, or none while keys or the external address are
  // missing.
  std::optional<std::string> currentLink() const;

 private:
  QCoro::Task<void> probeExternalHost(bool openPort, bool userAsked);
  std::string serverName() const;
  void publish(const SelfServerState::Changes& changes);

  VpnPlatformChannel& host_;
  SelfServerRepository repo_;
  OwnServerOptions options_;
  RememberedGateway gateway_ = std::make_shared<std::optional<UpnpGateway>>();
  Observable<SelfServerState> state_;
  Observable<bool> autostart_;
  bool built_ = false;
};

// The decoy hosts the VLESS server accepts: the built-in one alone.
SelfServerParams normalizeDecoy(SelfServerParams params);

}  // namespace ql
