#include "app/ui/shell/shell_icon.h"

#include "app/ui/shell/green_background.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <QtQml/qqml.h>

namespace ql {
namespace {

void drawPremium(QPainter& p) {
  p.drawEllipse(QPointF(12, 9), 6, 6);
  QPainterPath ribbon;
  ribbon.moveTo(8.5, 13.5);
  ribbon.lineTo(7, 22);
  ribbon.lineTo(12, 19.5);
  ribbon.lineTo(17, 22);
  ribbon.lineTo(15.5, 13.5);
  p.drawPath(ribbon);
}

void drawHome(QPainter& p) {
  QPainterPath roof;
  roof.moveTo(2.5, 11.5);
  roof.lineTo(12, 3);
  roof.lineTo(21.5, 11.5);
  p.drawPath(roof);
  QPainterPath walls;
  walls.moveTo(5, 9.5);
  walls.lineTo(5, 21);
  walls.lineTo(19, 21);
  walls.lineTo(19, 9.5);
  p.drawPath(walls);
  p.drawRect(QRectF(10, 15, 4, 6));
}

void drawFolder(QPainter& p) {
  QPainterPath folder;
  folder.moveTo(2, 5);
  folder.lineTo(9, 5);
  folder.lineTo(11, 7.5);
  folder.lineTo(22, 7.5);
  folder.lineTo(22, 20);
  folder.lineTo(2, 20);
  folder.closeSubpath();
  p.drawPath(folder);
  p.drawEllipse(QPointF(14, 12.2), 1.9, 1.9);
  QPainterPath shoulders;
  shoulders.moveTo(10.5, 17.5);
  shoulders.cubicTo(10.5, 14.8, 17.5, 14.8, 17.5, 17.5);
  p.drawPath(shoulders);
}

void drawCloud(QPainter& p) {
  QPainterPath cloud;
  cloud.setFillRule(Qt::WindingFill);
  cloud.addEllipse(QRectF(3, 10.5, 8, 8));
  cloud.addEllipse(QRectF(7.5, 5.5, 10, 10));
  cloud.addEllipse(QRectF(13, 10, 8.5, 8.5));
  cloud.addRect(QRectF(7, 14, 10, 4.5));
  p.drawPath(cloud.simplified());
}

void drawSliders(QPainter& p) {
  const double rows[] = {6, 12, 18};
  const double knobs[] = {8, 16, 11};
  for (int i = 0; i < 3; ++i) {
    const double y = rows[i];
    const double x = knobs[i];
    p.drawLine(QLineF(3, y, x - 2.2, y));
    p.drawLine(QLineF(x + 2.2, y, 21, y));
    p.drawEllipse(QPointF(x, y), 2.2, 2.2);
  }
}

void drawServer(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 3.5, 18, 7), 1.5, 1.5);
  p.drawRoundedRect(QRectF(3, 13.5, 18, 7), 1.5, 1.5);
  const QBrush old = p.brush();
  p.setBrush(p.pen().color());
  p.drawEllipse(QPointF(7, 7), 1, 1);
  p.drawEllipse(QPointF(7, 17), 1, 1);
  p.setBrush(old);
}

void drawSettings(QPainter& p) {
  p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
  p.drawEllipse(QPointF(12, 12), 2.6, 2.6);
  QPen tooth = p.pen();
  tooth.setWidthF(3);
  tooth.setCapStyle(Qt::FlatCap);
  p.setPen(tooth);
  for (int i = 0; i < 8; ++i) {
    const double a = qDegreesToRadians(45.0 * i);
    p.drawLine(QLineF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
  }
}

// The product's shield (64-unit design scaled to the 24-unit grid).
void drawApp(QPainter& p) {
  p.save();
  p.scale(24.0 / 64.0, 24.0 / 64.0);
  p.setPen(Qt::NoPen);
  QPainterPath shield;
  shield.moveTo(32, 4);
  shield.lineTo(56, 13);
  shield.lineTo(56, 30);
  shield.cubicTo(56, 45, 46, 55, 32, 60);
  shield.cubicTo(18, 55, 8, 45, 8, 30);
  shield.lineTo(8, 13);
  shield.closeSubpath();
  p.setBrush(QColor(0x28, 0xc8, 0x50));
  p.drawPath(shield);
  QPainterPath light;
  light.moveTo(32, 10);
  light.lineTo(50, 17);
  light.lineTo(50, 30);
  light.cubicTo(50, 42, 42, 50, 32, 54);
  light.closeSubpath();
  p.setBrush(QColor(255, 255, 255, 46));
  p.drawPath(light);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QPointF(32, 28), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPainterPath key;
  key.moveTo(30, 34);
  key.lineTo(34, 34);
  key.lineTo(35, 44);
  key.lineTo(29, 44);
  key.closeSubpath();
  p.drawPath(key);
  p.restore();
}

using Draw = void (*)(QPainter&);

Draw drawerFor(const QString& name) {
  static const std::pair<const char*, Draw> table[] = {
      {"premium", drawPremium}, {"home", drawHome},     {"folder", drawFolder},     {"cloud", drawCloud},
      {"sliders", drawSliders}, {"server", drawServer}, {"settings", drawSettings}, {"app", drawApp},
  };
  for (const auto& [n, d] : table) {
    if (name == QLatin1String(n)) return d;
  }
  return nullptr;
}

}  // namespace

bool ShellIcon::known(const QString& name) { return drawerFor(name) != nullptr; }

void ShellIcon::drawGrid(QPainter& painter) {
  const Draw draw = drawerFor(name());
  if (draw == nullptr) return;
  QPen pen(color(), 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  draw(painter);
}

}  // namespace ql
