#pragma once

#include "app/ui/kit/grid_icon.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The account switcher's icons, drawn on a 24-unit grid scaled to the item:
// "person" (filled), "personOutline", "checkCircle" (filled, with a check),
// "personAdd" and "delete" (a bin). AccountGlyph in QML
// (Quillon.Accounts).
class AccountGlyph : public GridIcon {
  Q_OBJECT
  QML_ELEMENT
 public:
  using GridIcon::GridIcon;

 protected:
  void drawGrid(QPainter& painter) override;
};

}  // namespace ql
