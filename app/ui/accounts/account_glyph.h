#pragma once

#include "app/ui/kit/grid_icon.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The account switcher's icons, drawn on a 24-unit grid scaled to the item:
// "person" (filled), "personOutline", "checkCircle" (filled, with a check),
// "personAdd" and "delete" (a bin). AccountGlyph in QML
// (Quillon.Accounts).
// The base's `ql::` is spelled out: Qt 6.4's QML type registrar matches it
// by the name as written, and the QML tools then know the icon's properties.
class AccountGlyph : public ql::GridIcon {
  Q_OBJECT
  QML_ELEMENT
 public:
  using GridIcon::GridIcon;

 protected:
  void drawGrid(QPainter& painter) override;
};

}  // namespace ql
