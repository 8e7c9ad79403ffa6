#pragma once

#include "app/l10n/app_localizations.h"

#include <QString>
#include <QVariantMap>

#include <array>
#include <string_view>

namespace ql {

// One text of the desktop host's tray: the key the host looks it up by and
// the catalogue message that gives it.
struct TrayTextSource {
  std::string_view key;
  QString (AppLocalizations::*text)() const;
};

// The host's tray texts in the order the host documents them: the VPN
// tooltips, the folder tooltips, then the menu items. The host keeps a
// built-in text for a key that is missing, so every key is always sent.
inline constexpr std::array<TrayTextSource, 19> kTrayTexts = {{
    {"vpnOn", &AppLocalizations::trayTipVpnOn},
    {"vpnConnecting", &AppLocalizations::trayTipVpnConnecting},
    {"vpnError", &AppLocalizations::trayTipVpnError},
    {"vpnOff", &AppLocalizations::trayTipVpnOff},
    {"vpnOther", &AppLocalizations::trayTipVpnOther},
    {"folderOff", &AppLocalizations::trayTipFolderOff},
    {"folderLocal", &AppLocalizations::trayTipFolderLocal},
    {"folderWorld", &AppLocalizations::trayTipFolderWorld},
    {"folderSyncing", &AppLocalizations::trayTipFolderSyncing},
    {"menuOpen", &AppLocalizations::trayMenuOpen},
    {"menuConnect", &AppLocalizations::trayMenuConnect},
    {"menuDisconnect", &AppLocalizations::trayMenuDisconnect},
    {"menuChangeServer", &AppLocalizations::trayMenuChangeServer},
    {"menuRepair", &AppLocalizations::trayMenuRepair},
    {"menuShareOn", &AppLocalizations::trayMenuShareOn},
    {"menuShareOff", &AppLocalizations::trayMenuShareOff},
    {"menuWorldOn", &AppLocalizations::trayMenuWorldOn},
    {"menuWorldOff", &AppLocalizations::trayMenuWorldOff},
    {"menuQuit", &AppLocalizations::trayMenuQuit},
}};

// The "strings" map of the host's "setTraySlots": every tray text key with
// its text in the catalogue's language. Built anew for each push (with the
// catalogue of appLocalizationsOutsideViews), so a change of language
// reaches the tray with the next slot update.
QVariantMap buildTrayStrings(const AppLocalizations& l10n);

}  // namespace ql
