#include "app/features/settings_screen/settings_screen.h"

#include "app/features/settings_screen/logs_view_model.h"
#include "app/features/settings_screen/settings_view_model.h"

namespace ql {
namespace {

QUrl page(const char* file) { return QUrl(QStringLiteral("qrc:/Quillon/Settings/") + QString::fromLatin1(file)); }

}  // namespace

ScreenPage settingsScreen(AppSession& session) {
  return {page("SettingsPage.qml"), new SettingsViewModel(session), {}};
}

ScreenPage logsScreen(CoreServices& core) { return {page("LogsPage.qml"), new LogsViewModel(core), {}}; }

}  // namespace ql
