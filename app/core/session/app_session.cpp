#include "app/core/session/app_session.h"

#include "app/core/applock/polkit_authenticator.h"
#include "app/core/diagnostics/app_restarter.h"
#include "app/core/mock_location/mock_location_services.h"
#include "app/core/own_servers/own_server_routes.h"
#include "app/core/own_servers/own_servers.h"
#include "app/core/settings/split_tunnel_notifier.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "app/core/webdav_client/webdav_client_services.h"

#include <stdexcept>

namespace ql {

namespace {

// The file servers restart the program through the run's restarter.
AppSessionOptions withRestarter(AppSessionOptions options) {
  if (AppRestarter* restarter = options.restarter; restarter && !options.container.files.restartApp) {
    options.container.files.restartApp = [restarter](QString reason) { return restarter->restart(std::move(reason)); };
  }
  return options;
}

}  // namespace

AppSession::AppSession(AppSessionOptions options)
    : options_(withRestarter(std::move(options))),
      container_(std::make_unique<AppContainer>(options_.container)),
      controller_(std::make_unique<VpnController>(container_->vpn(), options_.controller)) {}

AppSession::~AppSession() {
  // Above the container first: the notifiers use the controller, the
  // controller uses the container. The lock uses the stores only.
  webDavClient_.reset();
  appLock_.reset();
  ownAuthenticator_.reset();
  ownServerRoutes_.reset();
  ownServers_.reset();
  mockLocation_.reset();
  ruAppsBypass_.reset();
  splitTunnel_.reset();
  controller_.reset();
  container_.reset();
}

ServersNotifier& AppSession::servers() { return settings().servers(); }

ServerLivenessNotifier& AppSession::serverLiveness() { return settings().serverLiveness(); }

SplitTunnelNotifier& AppSession::splitTunnel() {
  if (!splitTunnel_) {
    VpnController* controller = controller_.get();
    splitTunnel_ = std::make_unique<SplitTunnelNotifier>(settings().settingsStore(),
                                                         [controller] { return controller->reapplyIfActive(); });
  }
  return *splitTunnel_;
}

RuAppsBypassNotifier& AppSession::ruAppsBypass() {
  if (!ruAppsBypass_) ruAppsBypass_ = std::make_unique<RuAppsBypassNotifier>(settings());
  return *ruAppsBypass_;
}

MockLocationServices& AppSession::mockLocation() {
  if (!mockLocation_) {
    mockLocation_ = std::make_unique<MockLocationServices>(core().vpnPlatformChannel(), settings().routingSettings(),
                                                           options_.placeSearch);
  }
  return *mockLocation_;
}

WebDavClientServices& AppSession::webDavClient() {
  if (!webDavClient_) {
    webDavClient_ = std::make_unique<WebDavClientServices>(settings().settingsStore(), core().billingApiService(),
                                                           settings().activeSlotId(), fileServers().activeState(),
                                                           core().errorLogHandle());
  }
  return *webDavClient_;
}

OwnServers& AppSession::ownServers() {
  if (!ownServers_) {
    const AppContainerOptions& c = options_.container;
    if (c.prefs == nullptr || c.secure == nullptr) {
      throw std::logic_error("the own servers need the preferences and the secure store");
    }
    OwnServerOptions own = options_.ownServers;
    if (own.errorLog.expired()) own.errorLog = core().errorLogHandle();
    ownServers_ = std::make_unique<OwnServers>(core().vpnPlatformChannel(), *c.prefs, *c.secure, std::move(own));
  }
  return *ownServers_;
}

OwnServerRoutes& AppSession::ownServerRoutes() {
  if (!ownServerRoutes_) {
    OwnServers& own = ownServers();
    ownServerRoutes_ =
        std::make_unique<OwnServerRoutes>(vpn(), vpnController(), own.vless(), *options_.container.secure);
  }
  return *ownServerRoutes_;
}

AppLockController& AppSession::appLock() {
  if (!appLock_) {
    const AppContainerOptions& c = options_.container;
    if (c.prefs == nullptr || c.secure == nullptr) {
      throw std::logic_error("the app lock needs the preferences and the secure store");
    }
    SystemAuthenticator* authenticator = options_.authenticator;
    if (authenticator == nullptr) {
      ownAuthenticator_ = std::make_unique<PolkitAuthenticator>();
      authenticator = ownAuthenticator_.get();
    }
    const MonotonicClock& clock =
        options_.monotonicClock != nullptr ? *options_.monotonicClock : SteadyClock::instance();
    AppLockController::Options lockOptions = options_.appLock;
    if (lockOptions.notes == nullptr) lockOptions.notes = &core().errorLog();
    appLock_ = std::make_unique<AppLockController>(*c.prefs, *c.secure, *authenticator, clock, lockOptions);
  }
  return *appLock_;
}

QString AppSession::siteUrl(QStringView path) const {
  QString base = options_.site;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + path.toString();
}

}  // namespace ql
