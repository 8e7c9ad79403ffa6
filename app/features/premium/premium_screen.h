#pragma once

#include "app/features/premium/premium_view_model.h"

#include <QUrl>

namespace ql {

class AccountServices;
class FileServerControllers;
class SettingsServices;
class VpnController;

// The account screen's page ("qrc:/Quillon/Premium/PremiumPage.qml"); it
// shows the model given as its `viewModel` property.
QUrl premiumPageUrl();

// The account screen's model over the containers it uses, the VPN
// controller (the tunnel follows a sign-in) and the slots' file servers
// (the active slot's learns that it joined an account).
PremiumViewModel* makePremiumViewModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                                       FileServerControllers& fileServers);

}  // namespace ql
