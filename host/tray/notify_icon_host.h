#pragma once
// Where the tray's icons live: the desktop's notification area. The tray
// controller adds, changes and removes icons by identifier and shows menus
// through this interface; the Linux desktop's version is `QtNotifyIconHost`,
// tests use a recording one.

#include "host/tray/tray_icon_cache.h"
#include "host/tray/tray_model.h"

#include <QString>

#include <functional>
#include <vector>

namespace ql::host {

enum class TrayEvent {
  kLeftClick,        // a single left click, not yet known not to be a double click
  kLeftDoubleClick,  // the second click of a double click
  kContextMenu,      // right click or the desktop's context-menu request
  kOther,
};

class NotifyIconHost {
 public:
  using EventHandler = std::function<void(int iconId, TrayEvent event)>;
  using MenuChoice = std::function<void(int itemId)>;

  virtual ~NotifyIconHost() = default;
  // Events of every icon go to one handler (set before the first icon).
  virtual void setEventHandler(EventHandler handler) = 0;
  // Changes the icon when it exists, else adds it; whether the desktop took
  // it (there may be no notification area at all).
  virtual bool addOrModify(int iconId, const TrayIconImage& image, const QString& tooltip) = 0;
  virtual void remove(int iconId) = 0;
  // Shows a menu at the pointer without blocking; `chosen` runs with the
  // command picked, never when the menu is dismissed, never after the host
  // is destroyed. A menu still open is replaced.
  virtual void showMenu(int iconId, const std::vector<TrayMenuItem>& items, MenuChoice chosen) = 0;
};

}  // namespace ql::host
