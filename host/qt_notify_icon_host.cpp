#include "host/qt_notify_icon_host.h"

#include <QCursor>
#include <QLabel>
#include <QTextDocument>
#include <QWidgetAction>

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
// looks like markup is turned into markup that shows the same text, and "&"
// in a menu text is not taken as a shortcut mark.
QString plainTooltip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString menuText(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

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
  auto* menu = new QMenu();
  menu_ = menu;
  for (const TrayMenuItem& item : items) {
    switch (item.kind) {
      case TrayMenuItem::kSeparator:
        menu->addSeparator();
        break;
      case TrayMenuItem::kTitle: {
        // The account's name heads the menu in normal colours and cannot be
        // chosen.
        auto* label = new QLabel(QString::fromStdString(item.text));
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(8, 4, 8, 4);
        auto* title = new QWidgetAction(menu);
        title->setDefaultWidget(label);
        menu->addAction(title);
        break;
      }
      case TrayMenuItem::kCommand: {
        QAction* a = menu->addAction(menuText(item.text));
        a->setEnabled(item.enabled);
        a->setData(item.id);
        break;
      }
    }
  }
  QObject::connect(menu, &QMenu::triggered, menu, [chosen = std::move(chosen)](QAction* a) {
    bool ok = false;
    const int id = a->data().toInt(&ok);
    if (ok && id != 0 && chosen) chosen(id);
  });
  menu->popup(QCursor::pos());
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
