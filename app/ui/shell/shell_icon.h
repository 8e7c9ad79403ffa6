#pragma once

#include "app/ui/kit/grid_icon.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The shell's outlined icons, drawn on a 24-unit grid scaled to the item:
// "premium" (award badge), "home", "folder" (shared folder), "cloud",
// "sliders", "server", "settings" (gear), and "app", the product's shield
// in its own colours. ShellIcon in QML (Quillon.Shell).
// The base's `ql::` is spelled out: Qt 6.4's QML type registrar matches it
// by the name as written, and the QML tools then know the icon's properties.
class ShellIcon : public ql::GridIcon {
  Q_OBJECT
  QML_ELEMENT
 public:
  using GridIcon::GridIcon;
  // Whether `name` is one of the icons drawn.
  static bool known(const QString& name);

 protected:
  void drawGrid(QPainter& painter) override;
};

}  // namespace ql
