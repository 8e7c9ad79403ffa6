#pragma once

// The pages of the server screens: each route's QML (compiled into the
// library) with a new view-model, which the page owns once it is shown.
//   screens->add(route::kServers, [&session](const RouteMatch&) {
//     ServerScreen s = serverListScreen(session.settings(), session.vpnController());
//     return ScreenPage{s.qml, s.viewModel, {}};
//   });

#include "app/features/servers/file_picker.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace ql {

class SettingsServices;
class VpnController;

struct ServerScreen {
  QUrl qml;
  QObject* viewModel = nullptr;
};

// "/servers".
ServerScreen serverListScreen(SettingsServices& settings, VpnController& vpn);
// "/servers/add"; the WireGuard file comes from the system's file dialog
// unless a picker is given.
ServerScreen addServerScreen(SettingsServices& settings, FilePicker picker = pickFileWithDialog);
// "/servers/edit/:id", with the id from the location.
ServerScreen editServerScreen(SettingsServices& settings, const QString& id);
// The page the sign-in prompt pushes to scan a code; it has no view-model.
QUrl qrScanPageUrl();
// The picker control's QML ("Quillon.Servers" ServerPicker, over a
// ServerPickerModel).
QUrl serverPickerUrl();

}  // namespace ql
