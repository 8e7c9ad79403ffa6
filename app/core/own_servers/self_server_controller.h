#pragma once

#include "app/core/own_servers/own_server_controller.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace ql {

class PrefsStore;
class SecureStore;
class OwnServersFace;

// The VLESS server's repository entries and host methods.
struct VlessServerKind {
  using Params = SelfServerParams;
  using State = SelfServerState;
  static constexpr const char* kProtocol = "TCP";
  static constexpr const char* kMappingDescription = "Quillon Link";
  static constexpr const char* kPreparing = "preparing the own VLESS server";
  static constexpr const char* kStopping = "stopping the own VLESS server";
  static constexpr const char* kRemovingMapping = "removing the own VLESS server's port mapping";
  static constexpr const char* kStoringKeys = "storing the own VLESS server's keys";

  static QCoro::Task<Params> load(SelfServerRepository& repo);
  static QCoro::Task<void> save(SelfServerRepository& repo, const Params& params);
  // Only the built-in decoy is allowed; the replacement is not stored.
  static Params adopt(Params params);
  static bool wanted(const SelfServerRepository& repo);
  static PrefsWrite setWanted(SelfServerRepository& repo, bool wanted);
  static bool autostart(const SelfServerRepository& repo);
  static PrefsWrite setAutostart(SelfServerRepository& repo, bool enabled);
  // The configuration is made before the request: a failure to make it is
  // not a start the host refused.
  static QCoro::Task<void> startServer(OwnServersFace& host, const Params& params);
  static QCoro::Task<void> stopServer(OwnServersFace& host);
  static QCoro::Task<QString> status(OwnServersFace& host);
  static QCoro::Task<std::map<QString, QString>> genKeys(OwnServersFace& host);
  // The user id stays (a new one when there is none); the short id is new.
  static Params withKeys(const Params& now, const std::string& privateKey, const std::string& publicKey,
                         const OwnServerOptions& options);
};

extern template class OwnServerController<VlessServerKind>;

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
//
// `build` (a stored decoy that is not allowed is shown and used as the
// default one), `start`, `stop`, `updateParams`, `setAutostart` and
// `autostartIfEnabled` come from OwnServerController; `regenerateKeys`
// keeps the user id and makes a new short id (links shared earlier stop
// working).
class SelfServerController : public OwnServerController<VlessServerKind> {
 public:
  SelfServerController(OwnServersFace& host, PrefsStore& prefs, SecureStore& secure, OwnServerOptions options);
  ~SelfServerController() override;

  // Follows the helper; a running server without an external address gets
  // a probe (not awaited).
  QCoro::Task<void> refresh();
  // The address the user typed (trimmed); empty removes it. A typed
  // address is kept by later probes until the user asks for one (recheck).
  void setManualHost(const std::string& text);
  // The probe the user asks for: maps the port while the server runs and
  // takes the address found even over a typed one.
  QCoro::Task<void> recheck();
  // The share link, or none while keys or the external address are
  // missing.
  std::optional<std::string> currentLink() const;
  // Stores and publishes the server's name (the links' name) without
  // restarting a running server: the name is not part of its
  // configuration.
  QCoro::Task<void> setServerName(std::string name);

 private:
  std::string serverName() const;
};

// The decoy hosts the VLESS server accepts: the built-in one alone.
SelfServerParams normalizeDecoy(SelfServerParams params);

}  // namespace ql
