#pragma once
// The tray's two icon shapes on a transparent 32×32 image: a shield for the
// VPN and a cloud for the folder, filled in the state colour, the folder's
// with an optional white sync symbol turned by `angle` degrees, and both with
// an optional badge holding the last digit of the account number.

#include "host/tray/tray_model.h"

#include <QImage>

namespace ql::host {

inline constexpr int kTrayIconSize = 32;

QImage DrawVpnTrayIcon(TrayColor color, int badge);
QImage DrawFolderTrayIcon(TrayColor color, bool syncSymbol, int angle, int badge);

}  // namespace ql::host
