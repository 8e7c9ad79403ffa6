#include "host/tray/qt_notify_icon_host.h"

#include "host/tray/popup_menu.h"

#include <QCursor>
#include <QTextDocument>

namespace ql::host {
namespace {

TrayEvent eventOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return TrayEvent::kLeftClick;
    case QSystemTrayIcon::DoubleClick:
      return TrayEvent::kLeftDoubleClick;
    case QSystemTrayIcon::Context:
      return TrayEvent::kContextMenu;
    default:
      return TrayEvent::kOther;
  }
}

// Texts come from the application and are shown as they are: a tooltip that
// looks like markup is turned into markup that shows the same text (menus:
// `PopupMenu`).
QString plainTooltip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace

QtNotifyIconHost::QtNotifyIconHost() = default;

QtNotifyIconHost::~QtNotifyIconHost() {
  delete menu_.data();
  icons_.clear();
}

bool QtNotifyIconHost::addOrModify(int iconId, const TrayIconImage& image, const QString& tooltip) {
  auto& icon = icons_[iconId];
  if (!icon) {
    icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                     [this, iconId](QSystemTrayIcon::ActivationReason reason) {
                       if (!handler_) return;
                       const int outer = dispatching_;
                       dispatching_ = iconId;
                       handler_(iconId, eventOf(reason));
                       dispatching_ = outer;
                     });
  }
  icon->setIcon(image.icon);
  icon->setToolTip(plainTooltip(tooltip));
  if (!icon->isVisible()) icon->show();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtNotifyIconHost::remove(int iconId) {
  auto it = icons_.find(iconId);
  if (it == icons_.end()) return;
  std::unique_ptr<QSystemTrayIcon> icon = std::move(it->second);
  icons_.erase(it);
  icon->hide();
  // An icon whose own signal is being handled goes once control is back in
  // the event loop.
  if (iconId == dispatching_) icon.release()->deleteLater();
}

void QtNotifyIconHost::showMenu(int, const std::vector<TrayMenuItem>& items, MenuChoice chosen) {
  delete menu_.data();
  menu_ = PopupMenu(items, std::move(chosen), QCursor::pos());
}

QRect QtNotifyIconHost::iconGeometry(int iconId) const {
  auto it = icons_.find(iconId);
  return it == icons_.end() ? QRect() : it->second->geometry();
}

QString QtNotifyIconHost::iconTooltip(int iconId) const {
  auto it = icons_.find(iconId);
  return it == icons_.end() ? QString() : it->second->toolTip();
}

}  // namespace ql::host
