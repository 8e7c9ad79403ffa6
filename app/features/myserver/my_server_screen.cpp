#include "app/features/myserver/my_server_screen.h"

#include "app/core/session/app_session.h"
#include "app/features/myserver/my_server_page_model.h"

#include <QUrl>

namespace ql {

ScreenPage myServerScreen(AppSession& session) {
  return {
      QUrl(QStringLiteral("qrc:/Quillon/MyServer/MyServerPage.qml")),
      new MyServerPageModel(session.vpn(), session.vpnController(), session.ownServers(), session.ownServerRoutes()),
      {}};
}

}  // namespace ql
