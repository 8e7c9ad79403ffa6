#pragma once

// The pages of the server screens: each route's QML (compiled into the
// library) with a new view-model, which the page owns once it is shown.
//   screens->add(route::kServers, [&session](const RouteMatch&) {
//     return serverListScreen(session.settings(), session.vpnController());
//   });
// The pages move through the shell's router (the `Navigator` singleton of Quillon.Ui):
// the list pushes the add and edit screens, which pop themselves once a
// server is stored or deleted.

#include "app/ui/file_picker/file_picker.h"
#include "app/ui/shell/screen_registry.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace ql {

class SettingsServices;
class VpnController;

// "/servers".
ScreenPage serverListScreen(SettingsServices& settings, VpnController& vpn);
// "/servers/add"; the WireGuard file comes from the system's file dialog
// unless a picker is given.
ScreenPage addServerScreen(SettingsServices& settings, FilePicker picker = pickFileWithDialog);
// "/servers/edit/:id", with the id from the location.
ScreenPage editServerScreen(SettingsServices& settings, const QString& id);
// The page the sign-in prompt pushes to scan a code; it has no view-model.
QUrl qrScanPageUrl();
// The picker control's QML ("Quillon.Servers" ServerPicker, over a
// ServerPickerModel).
QUrl serverPickerUrl();

}  // namespace ql
