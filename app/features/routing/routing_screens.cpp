#include "app/features/routing/routing_screens.h"

#include "app/features/routing/quick_settings_model.h"
#include "app/features/routing/routing_screen_model.h"

namespace ql {

namespace {

QUrl page(const char* file) { return QUrl(QStringLiteral("qrc:/Quillon/Routing/") + QString::fromLatin1(file)); }

}  // namespace

ScreenPage quickSettingsScreen(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                               RuAppsBypassNotifier& ruApps, FileServerControllers& fileServers) {
  return {page("QuickSettingsPage.qml"), new QuickSettingsModel(settings, accounts, vpn, ruApps, fileServers), {}};
}

ScreenPage routingScreen(SettingsServices& settings, VpnController& vpn) {
  return {page("RoutingPage.qml"), new RoutingScreenModel(settings, vpn), {}};
}

QUrl routingQuickControlsUrl() { return page("RoutingQuickControls.qml"); }

}  // namespace ql
