#include "app/features/servers/server_screens.h"

#include "app/core/providers/settings_services.h"
#include "app/features/servers/add_server_model.h"
#include "app/features/servers/edit_server_model.h"
#include "app/features/servers/server_list_model.h"
#include "app/features/servers/server_symbol.h"

namespace ql {

namespace {

QUrl page(const char* file) { return QUrl(QStringLiteral("qrc:/Quillon/Servers/") + QString::fromLatin1(file)); }

}  // namespace

ScreenPage serverListScreen(SettingsServices& settings, VpnController& vpn) {
  return {page("ServerListPage.qml"), new ServerListModel(settings, vpn), {}};
}

ScreenPage addServerScreen(SettingsServices& settings, FilePicker picker) {
  return {page("AddServerPage.qml"), new AddServerModel(settings.core(), settings.servers(), std::move(picker)), {}};
}

ScreenPage editServerScreen(SettingsServices& settings, const QString& id) {
  return {page("EditServerPage.qml"), new EditServerModel(settings, id), {}};
}

QUrl qrScanPageUrl() { return page("QrScanPage.qml"); }

QUrl serverPickerUrl() { return page("ServerPicker.qml"); }

}  // namespace ql
