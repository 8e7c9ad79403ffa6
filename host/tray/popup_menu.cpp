/*
 * Turns a list of tray items into a popup menu and reports the pick through the callback. The
 * item's identifier travels as the action's data and is read back when the menu signals the pick.
 */
#include "host/tray/popup_menu.h"

#include <QLabel>
#include <QWidgetAction>

namespace ql::host {
namespace {

// Qt draws "&&" as one "&", so "R&D" is stored as "R&&D" and shows unchanged.
QString menuText(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

}  // namespace

QMenu* PopupMenu(const std::vector<TrayMenuItem>& items, std::function<void(int)> chosen, QPoint at) {
  auto* menu = new QMenu();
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
        // The menu owns this action and the action owns the label, so deleting the menu frees
        // both.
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
    // A title has no data, so the conversion fails and nothing is reported.
    if (ok && id != 0 && chosen) chosen(id);
  });
  menu->popup(at);
  return menu;
}

}  // namespace ql::host
