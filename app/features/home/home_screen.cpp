#include "app/features/home/home_screen.h"

#include "app/core/session/app_session.h"
#include "app/features/home/home_duties.h"
#include "app/features/home/home_view_model.h"

namespace ql {

QUrl homePageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Home/HomePage.qml")); }

ScreenPage homeScreen(AppSession& session) {
  auto* model = new HomeViewModel(session.vpn(), session.accounts(), session.updates(), session.vpnController());
  // The run-time duties live and die with the home screen.
  if (session.homeDuties().enabled) new HomeDuties(session, *model);
  return {homePageUrl(), model, {}};
}

}  // namespace ql
