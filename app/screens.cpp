#include "app/screens.h"

#include "app/core/capture/capture_tools.h"
#include "app/core/session/app_session.h"
#include "app/features/applock/app_lock_screens.h"
#include "app/features/file_server/ignore_rules_screen.h"
#include "app/features/folder_browser/folder_browser_model.h"
#include "app/features/home/home_screen.h"
#include "app/features/myserver/my_server_screen.h"
#include "app/features/premium/confirm_login_screen.h"
#include "app/features/premium/premium_screen.h"
#include "app/features/premium/reset_password_screen.h"
#include "app/features/routing/routing_screens.h"
#include "app/features/servers/server_screens.h"
#include "app/features/settings_screen/settings_screen.h"
#include "app/features/split_tunnel/split_tunnel_screens.h"
#include "app/features/webdav_client/webdav_client_screen.h"
#include "app/ui/file_picker/file_picker.h"
#include "app/ui/shell/screen_registry.h"

namespace ql {

std::unique_ptr<ScreenRegistry> appScreens(AppSession& session) {
  auto screens = std::make_unique<ScreenRegistry>();
  // One line per screen (docs/areas/shell.md, "Adding a screen").
  screens->add(route::kHome, [&session](const RouteMatch&) { return homeScreen(session); });
  screens->add(route::kPremium, [&session](const RouteMatch&) {
    return ScreenPage{
        premiumPageUrl(),
        makePremiumViewModel(session.settings(), session.accounts(), session.vpnController(), session.fileServers()),
        {}};
  });
  screens->add(route::kServers,
               [&session](const RouteMatch&) { return serverListScreen(session.settings(), session.vpnController()); });
  screens->add(route::kServersAdd, [&session](const RouteMatch&) { return addServerScreen(session.settings()); });
  screens->add(route::kServersEdit, [&session](const RouteMatch& m) {
    return editServerScreen(session.settings(), m.params.value(QStringLiteral("id")));
  });
  screens->add(route::kSplitTunneling, [&session](const RouteMatch&) {
    return splitTunnelScreen(session.splitTunnel(), session.core().vpnPlatformChannel());
  });
  screens->add(route::kMockLocation,
               [&session](const RouteMatch&) { return mockLocationScreen(session.mockLocation()); });
  screens->add(route::kWebDavClient, [&session](const RouteMatch&) { return webDavClientScreen(session); });
  screens->add(route::kFolderBrowser, [&session](const RouteMatch&) {
    FileSharingServices& files = session.files();
    FolderBrowserDeps deps;
    deps.servers = &files.fileServers();
    deps.showHidden = &files.showHiddenFiles();
    deps.resetTick = &files.folderBrowserResetTick();
    deps.gridView = &files.folderGridView();
    deps.setGridView = [&files, &session](bool grid) {
      session.core().runDetached(files.setFolderGridView(grid), "storing fb_grid_view");
    };
    deps.back = &session.appBackHandler().handler;
    deps.kickAccountSync = [&files](bool force) { files.kickAccountSync(force); };
    // The add sheet's tools, storing into the folder shown.
    const CaptureTools::WindowDialogs& dialogs = session.captureTools().windowDialogs();
    deps.capture.pickFiles = pickFilesWithDialog;
    deps.capture.takePhotos = dialogs.takePhotos;
    deps.capture.promptWebUrl = dialogs.promptWebUrl;
    deps.capture.recordVoiceToTemp = dialogs.recordVoiceToTemp;
    if (TextNoteComposer* notes = session.captureTools().textNotes())
      deps.capture.composeTextNote = [notes] { return notes->composeTextNote(); };
    // The access panel at the root and the trash's tile in the trash.
    deps.accessBlock = new RemoteAccessBlockModel(files.fileServers(), session.accounts());
    // The root's share links and every folder's share sheet.
    deps.shareLinks = new FolderShareLinksModel(files.fileServers());
    return ScreenPage{folderBrowserPageUrl(), new FolderBrowserModel(deps), {}};
  });
  screens->add(route::kSettings, [&session](const RouteMatch&) { return settingsScreen(session); });
  screens->add(route::kLogs, [&session](const RouteMatch&) { return logsScreen(session.core()); });
  screens->add(route::kQuickSettings, [&session](const RouteMatch&) {
    return quickSettingsScreen(session.settings(), session.accounts(), session.vpnController(), session.ruAppsBypass(),
                               session.fileServers());
  });
  screens->add(route::kIgnoreRules, [&session](const RouteMatch&) { return ignoreRulesScreen(session.fileServers()); });
  screens->add(route::kRouting,
               [&session](const RouteMatch&) { return routingScreen(session.settings(), session.vpnController()); });
  // Bound to the view's lock settings model by RootView::showShell.
  screens->add(route::kAppLock, offerAppLockSettings);
  screens->add(route::kMyServer, [&session](const RouteMatch&) { return myServerScreen(session); });
  // The e-mail links' screens take the link's token.
  screens->add(route::kConfirmLogin, [&session](const RouteMatch& m) {
    return ScreenPage{confirmLoginPageUrl(),
                      new ConfirmLoginViewModel(session.settings(), session.accounts(), m.queryValue("token"), false),
                      {}};
  });
  screens->add(route::kConfirmContact, [&session](const RouteMatch& m) {
    return ScreenPage{confirmLoginPageUrl(),
                      new ConfirmLoginViewModel(session.settings(), session.accounts(), m.queryValue("token"), true),
                      {}};
  });
  screens->add(route::kResetPassword, [&session](const RouteMatch& m) {
    return ScreenPage{
        resetPasswordPageUrl(), new ResetPasswordViewModel(session.settings(), m.queryValue("token")), {}};
  });
  return screens;
}

}  // namespace ql
