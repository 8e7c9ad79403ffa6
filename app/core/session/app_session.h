#pragma once

#include "app/core/applock/app_lock_controller.h"
#include "app/core/capture/capture_tools.h"
#include "app/core/mock_location/geocoding_service.h"
#include "app/core/own_servers/own_server_network.h"
#include "app/core/providers/app_container.h"
#include "app/core/session/paste_helper_launch.h"
#include "app/core/vpn_control/vpn_controller.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <memory>
#include <optional>

namespace ql {

class AppRestarter;
class MonotonicClock;
class ErrorReporter;
class MockLocationServices;
class WebDavClientServices;
class OwnServerRoutes;
class OwnServers;
class RuAppsBypassNotifier;
class ServerLivenessNotifier;
class ServersNotifier;
class SplitTunnelNotifier;

// The home screen's run-time duties (auto-connect, reconnect, the health
// probe, the periodic syncs), which run while the home screen is shown.
struct HomeDutiesOptions {
  // Tests of other screens turn them off.
  bool enabled = true;
  // Where the health probe checks the network; the product's default when
  // none (tests point it at a loopback server).
  std::optional<QUrl> internetCheckUrl;
};

struct AppSessionOptions {
  AppContainerOptions container;
  VpnControllerOptions controller;
  // The maker's web site, where the privacy and data-collection pages are.
  QString site = QStringLiteral("https://quillon.link");
  // The place search of the mock-location screen.
  PlaceSearchSettings placeSearch;
  // How the own servers reach the home router and find their addresses
  // (the error log is the container's unless set).
  OwnServerOptions ownServers;
  // The run's error reporter (installed over `container.errorLog` by the
  // start-up) and the restarter; null in tests that need neither.
  ErrorReporter* reporter = nullptr;
  AppRestarter* restarter = nullptr;
  // The app lock: the system authenticator (polkit's when null), the
  // monotonic clock of its idle time (the steady clock when null) and its
  // options (its notes go to the container's error log when none is set).
  SystemAuthenticator* authenticator = nullptr;
  const MonotonicClock* monotonicClock = nullptr;
  AppLockController::Options appLock;
  // The paste helper, for the settings that start and stop its watcher and
  // hand it the paste formats (none: those switches only store).
  PasteHelperPlace pasteHelper;
  HomeDutiesOptions homeDuties;
};

// Everything the screens, the tray bridge and the start-up use, composed
// once per run: the state container with its feature containers, the one
// VPN controller (with its one tunnel upkeep), the notifiers that sit above
// the container (split tunnel, wired to the controller's reapplyIfActive;
// the Russian applications bypass), every slot's file server, the error
// reporter, the restarter and the app lock. Nothing else composes them; a screen's
// factory takes from here the narrowest container its view-model needs.
class AppSession {
 public:
  explicit AppSession(AppSessionOptions options);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  AppContainer& container() { return *container_; }
  CoreServices& core() { return container_->core(); }
  SettingsServices& settings() { return container_->settings(); }
  AccountServices& accounts() { return container_->accounts(); }
  VpnServices& vpn() { return container_->vpn(); }
  UpdateServices& updates() { return container_->updates(); }
  FileSharingServices& files() { return container_->files(); }
  AppBackHandlerSlot& appBackHandler() { return container_->appBackHandler(); }

  VpnController& vpnController() { return *controller_; }
  ServersNotifier& servers();
  ServerLivenessNotifier& serverLiveness();
  SplitTunnelNotifier& splitTunnel();
  RuAppsBypassNotifier& ruAppsBypass();
  // The active mock place, the favourites, the controller that asks the
  // host and the place search (`AppSessionOptions::placeSearch`).
  MockLocationServices& mockLocation();
  // The saved WebDAV connections of the active account, the shown list and
  // the drive mount; made on first use.
  WebDavClientServices& webDavClient();
  // This computer's own VLESS and WireGuard servers (over the preferences
  // and the secure store, which the container must have).
  OwnServers& ownServers();
  // The own servers this device connects to as VPN routes, over the VLESS
  // controller of ownServers() and the VPN controller.
  OwnServerRoutes& ownServerRoutes();
  // Every slot's file-server controller (`controller(slotId)`, `active()`).
  FileServerControllers& fileServers() { return files().fileServers(); }

  // The run's one app lock (over the preferences and the secure store,
  // which the container must have). Start-up awaits its `load` before the
  // first frame; the root view's gate and the lock settings page show it,
  // the tray bridge calls `lock()`.
  AppLockController& appLock();
  // The run's one set of capture tools (one voice and one screen recorder,
  // the clipboard saver); the window's own tools join it when the shell is
  // made, before the tray and the home screen take the set.
  CaptureTools& captureTools() { return captureTools_; }

  const HomeDutiesOptions& homeDuties() const { return options_.homeDuties; }

  // Null when the session was made without them.
  ErrorReporter* errorReporter() const { return options_.reporter; }
  AppRestarter* restarter() const { return options_.restarter; }
  // An address on the maker's web site: `path` begins with "/".
  QString siteUrl(QStringView path) const;
  const PasteHelperPlace& pasteHelper() const { return options_.pasteHelper; }
  // The run's one starter of programs (the system opener and every other
  // start go through it); null when the session was made without one.
  ProcessStarter* processes() const { return options_.pasteHelper.processes; }

 private:
  AppSessionOptions options_;
  std::unique_ptr<AppContainer> container_;
  std::unique_ptr<VpnController> controller_;
  std::unique_ptr<SplitTunnelNotifier> splitTunnel_;
  std::unique_ptr<RuAppsBypassNotifier> ruAppsBypass_;
  std::unique_ptr<MockLocationServices> mockLocation_;
  std::unique_ptr<WebDavClientServices> webDavClient_;
  std::unique_ptr<OwnServers> ownServers_;
  std::unique_ptr<OwnServerRoutes> ownServerRoutes_;
  std::unique_ptr<SystemAuthenticator> ownAuthenticator_;
  std::unique_ptr<AppLockController> appLock_;
  CaptureTools captureTools_;
};

}  // namespace ql
