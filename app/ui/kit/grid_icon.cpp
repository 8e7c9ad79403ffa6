#include "app/ui/kit/grid_icon.h"

#include <QPainter>

#include <algorithm>

namespace ql {

GridIcon::GridIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(24, 24);
}

void GridIcon::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  emit nameChanged();
  update();
}

void GridIcon::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  emit colorChanged();
  update();
}

void GridIcon::paint(QPainter* painter) {
  const double side = std::min(width(), height());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->translate((width() - side) / 2, (height() - side) / 2);
  painter->scale(side / 24.0, side / 24.0);
  drawGrid(*painter);
  painter->restore();
}

}  // namespace ql
