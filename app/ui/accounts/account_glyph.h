#pragma once

#include "app/ui/kit/grid_icon.h"

#include <QString>

namespace ql {

// The account switcher's icons, drawn on a 24-unit grid scaled to the item:
// "person" (filled), "personOutline", "checkCircle" (filled, with a check),
// "personAdd" and "delete" (a bin). AccountGlyph in QML
// (Quillon.Accounts.Items).
class AccountGlyph : public GridIcon {
  Q_OBJECT
 public:
  using GridIcon::GridIcon;

 protected:
  void drawGrid(QPainter& painter) override;
};

// Registers AccountGlyph as the QML module "Quillon.Accounts.Items" 1.0;
// every engine that loads the account switcher needs it (idempotent).
void registerAccountItems();

}  // namespace ql
