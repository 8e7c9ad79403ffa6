/*
 * Wires the account screen's model to the app's services. The tunnel and file server steps go in
 * as callbacks, so the model needs neither type.
 */
#include "app/features/premium/premium_screen.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/vpn_control/vpn_controller.h"

namespace ql {

QUrl premiumPageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Premium/PremiumPage.qml")); }

PremiumViewModel* makePremiumViewModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                                       FileServerControllers& fileServers) {
  PremiumScreenDeps deps;
  deps.settings = &settings;
  deps.accounts = &accounts;
  // Holds a reference, so the controller must outlive the model and its unfinished flows.
  deps.refreshConfigAfterLogin = [&vpn] { return vpn.refreshConfigAfterLogin(); };
  // The slot active when the step comes: the one just signed in.
  deps.markAccountJoin = [&fileServers] { return fileServers.active().markAccountJoin(); };
  return new PremiumViewModel(std::move(deps));
}

}  // namespace ql
