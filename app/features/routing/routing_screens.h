#pragma once

// The pages of the routing screens: each route's QML (compiled into the
// library) with a new view-model, which the page owns once it is shown.
//   screens->add(route::kRouting, [&session](const RouteMatch&) {
//     return routingScreen(session.settings(), session.vpnController());
//   });
// The quick routing controls are also a component of their own
// (RoutingQuickControls.qml in "Quillon.Routing", over a
// RoutingQuickControlsModel) for the settings screen to embed.

#include "app/ui/shell/screen_registry.h"

#include <QUrl>

namespace ql {

class AccountServices;
class FileServerControllers;
class RuAppsBypassNotifier;
class SettingsServices;
class VpnController;

// "/quick-settings".
ScreenPage quickSettingsScreen(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                               RuAppsBypassNotifier& ruApps, FileServerControllers& fileServers);
// "/routing".
ScreenPage routingScreen(SettingsServices& settings, VpnController& vpn);

// RoutingQuickControls.qml.
QUrl routingQuickControlsUrl();

}  // namespace ql
