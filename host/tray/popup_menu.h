#pragma once
// A menu of the host's own (tray icons, floating buttons) as a QMenu popped
// up without blocking: never a nested event loop, which a quit arriving
// meanwhile would pull the host from under.

#include "host/tray/tray_model.h"

#include <QMenu>
#include <QPoint>

#include <functional>
#include <vector>

namespace ql::host {

// Shows the items at `at` (screen coordinates) and returns the menu, which
// the caller deletes. `chosen` runs with the command picked, never when the
// menu is dismissed. Texts are shown as they are: "&" is no shortcut mark,
// the title is plain text; each command action carries its item identifier
// as data.
QMenu* PopupMenu(const std::vector<TrayMenuItem>& items, std::function<void(int)> chosen, QPoint at);

}  // namespace ql::host
