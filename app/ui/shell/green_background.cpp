#include "app/ui/shell/green_background.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace ql {

std::vector<double> greenLinePositions(double width) {
  std::vector<double> xs;
  for (double x = 40; x < width; x += 80) xs.push_back(x);
  return xs;
}

std::array<QLineF, 3> greenDiagonals(double width, double height) {
  std::array<QLineF, 3> lines;
  const double fractions[] = {0.18, 0.5, 0.82};
  for (int i = 0; i < 3; ++i) {
    const double f = fractions[i];
    lines[i] = QLineF(f * width + 0.45 * height, 0, f * width - 0.45 * height, height);
  }
  return lines;
}

GreenBackgroundColors greenBackgroundColors(bool dark) {
  if (dark) {
    return {QColor::fromRgba(0x3316C784), QColor::fromRgba(0xFF07100B), QColor::fromRgba(0x1216C784),
            QColor::fromRgba(0x3316C784)};
  }
  return {QColor::fromRgba(0xFFD3F0E1), QColor::fromRgba(0xFFE6EFE9), QColor::fromRgba(0x1E16C784),
          QColor::fromRgba(0x3316C784)};
}

GreenBackground::GreenBackground(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void GreenBackground::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  emit darkChanged();
  update();
}

void GreenBackground::paint(QPainter* painter) {
  const double w = width();
  const double h = height();
  if (w <= 0 || h <= 0) return;
  const GreenBackgroundColors c = greenBackgroundColors(dark_);
  // Centre at relative (0, -1.1) of a frame whose edges are -1 and 1.
  const QPointF centre(w / 2, h / 2 - 1.1 * h / 2);
  QRadialGradient gradient(centre, 1.3 * std::min(w, h));
  gradient.setColorAt(0.0, c.gradientCentre);
  gradient.setColorAt(0.6, c.gradientEdge);
  gradient.setColorAt(1.0, c.gradientEdge);
  // The dark theme's centre colour is a translucent green meant to glow on
  // the dark edge colour; over whatever the window is cleared to (white) it
  // would be a bright spotlight that swallows the headings. So the edge
  // colour goes under the whole area first.
  painter->fillRect(QRectF(0, 0, w, h), c.gradientEdge);
  painter->fillRect(QRectF(0, 0, w, h), gradient);

  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(c.line, 1));
  for (double x : greenLinePositions(w)) painter->drawLine(QLineF(x, 0, x, h));
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(c.accent, 1.5));
  for (const QLineF& line : greenDiagonals(w, h)) painter->drawLine(line);
}

}  // namespace ql
