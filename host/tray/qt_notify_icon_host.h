#pragma once
// The notification area of the Linux desktop through QSystemTrayIcon (a
// StatusNotifierItem host over D-Bus, else an XEmbed system tray): one
// QSystemTrayIcon per identifier, menus as QMenu popups.

#include "host/tray/notify_icon_host.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <map>
#include <memory>

namespace ql::host {

class QtNotifyIconHost : public NotifyIconHost {
 public:
  QtNotifyIconHost();
  ~QtNotifyIconHost() override;

  void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
  bool addOrModify(int iconId, const TrayIconImage& image, const QString& tooltip) override;
  void remove(int iconId) override;
  void showMenu(int iconId, const std::vector<TrayMenuItem>& items, MenuChoice chosen) override;

  // For tools and tests on a real display: the icon's place on screen (empty
  // while it is not docked) and the menu on screen, if any; each command
  // action carries its item identifier as data.
  QRect iconGeometry(int iconId) const;
  QString iconTooltip(int iconId) const;
  QMenu* openMenu() const { return menu_.data(); }

 private:
  EventHandler handler_;
  std::map<int, std::unique_ptr<QSystemTrayIcon>> icons_;
  QPointer<QMenu> menu_;
  int dispatching_ = 0;  // the icon whose event is being handled
};

}  // namespace ql::host
