#include "app/features/premium/premium_screen.h"

#include "app/core/vpn_control/vpn_controller.h"

namespace ql {

QUrl premiumPageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Premium/PremiumPage.qml")); }

PremiumViewModel* makePremiumViewModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                                       std::function<QCoro::Task<void>()> markAccountJoin) {
  PremiumScreenDeps deps;
  deps.settings = &settings;
  deps.accounts = &accounts;
  deps.refreshConfigAfterLogin = [&vpn] { return vpn.refreshConfigAfterLogin(); };
  deps.markAccountJoin = std::move(markAccountJoin);
  return new PremiumViewModel(std::move(deps));
}

}  // namespace ql
