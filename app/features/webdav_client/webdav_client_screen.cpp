#include "app/features/webdav_client/webdav_client_screen.h"

#include "app/core/session/app_session.h"
#include "app/core/util/uuid.h"
#include "app/features/webdav_client/link_share.h"
#include "app/features/webdav_client/webdav_client_model.h"

namespace ql {

ScreenPage webDavClientScreen(AppSession& session) {
  return {
      QUrl(QStringLiteral("qrc:/Quillon/WebDavClient/WebDavClientPage.qml")),
      new WebDavClientModel(session.webDavClient(), makeDesktopLinkShare(session.processes()), defaultUuidGenerator()),
      {}};
}

}  // namespace ql
