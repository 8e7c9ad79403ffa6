#include "app/features/servers/server_symbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <cmath>

namespace ql {

namespace {

enum class Fill { solid, outline };

struct Drawing {
  QPainterPath path;
  Fill fill = Fill::outline;
};

QPainterPath shieldPath() {
  QPainterPath p;
  p.moveTo(12, 2);
  p.lineTo(20, 5);
  p.lineTo(20, 11);
  p.cubicTo(20, 16.5, 16.5, 20.5, 12, 22);
  p.cubicTo(7.5, 20.5, 4, 16.5, 4, 11);
  p.lineTo(4, 5);
  p.closeSubpath();
  return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first) {
      p.moveTo(pt);
      first = false;
    } else {
      p.lineTo(pt);
    }
  }
  p.closeSubpath();
  return p;
}

Drawing drawing(const QString& name) {
  Drawing d;
  QPainterPath& p = d.path;
  if (name == QLatin1String("shield")) {
    p = shieldPath();
    d.fill = Fill::solid;
  } else if (name == QLatin1String("shieldOutline")) {
    p = shieldPath();
  } else if (name == QLatin1String("bolt")) {
    p = polygon({{13, 2}, {5, 13}, {11, 13}, {10, 22}, {19, 10}, {13, 10}});
    d.fill = Fill::solid;
  } else if (name == QLatin1String("flash")) {
    p = polygon({{8, 2}, {8, 13}, {11, 13}, {11, 22}, {18, 9}, {14, 9}, {17, 2}});
    d.fill = Fill::solid;
  } else if (name == QLatin1String("hub")) {
    p.addEllipse(QPointF(12, 12), 3, 3);
    for (int i = 0; i < 6; ++i) {
      const double a = i * M_PI / 3;
      const QPointF outer(12 + 8 * std::cos(a), 12 + 8 * std::sin(a));
      p.moveTo(12 + 3 * std::cos(a), 12 + 3 * std::sin(a));
      p.lineTo(outer);
      p.addEllipse(outer, 1.8, 1.8);
    }
  } else if (name == QLatin1String("key")) {
    p.addEllipse(QPointF(7.5, 12), 4.5, 4.5);
    p.moveTo(12, 12);
    p.lineTo(22, 12);
    p.moveTo(19, 12);
    p.lineTo(19, 15.5);
    p.moveTo(16, 12);
    p.lineTo(16, 14.5);
  } else if (name == QLatin1String("rocket")) {
    p.moveTo(12, 2);
    p.cubicTo(16, 5, 16.5, 10, 15.5, 16);
    p.lineTo(8.5, 16);
    p.cubicTo(7.5, 10, 8, 5, 12, 2);
    p.closeSubpath();
    p.addEllipse(QPointF(12, 9), 1.6, 1.6);
    p.moveTo(8.5, 12);
    p.lineTo(5, 16.5);
    p.lineTo(8.5, 16);
    p.moveTo(15.5, 12);
    p.lineTo(19, 16.5);
    p.lineTo(15.5, 16);
    p.moveTo(10.5, 18);
    p.lineTo(12, 22);
    p.lineTo(13.5, 18);
  } else if (name == QLatin1String("house")) {
    p = polygon(
        {{3, 11}, {12, 3}, {21, 11}, {19, 11}, {19, 21}, {14, 21}, {14, 15}, {10, 15}, {10, 21}, {5, 21}, {5, 11}});
    d.fill = Fill::solid;
  } else if (name == QLatin1String("verified")) {
    // A rosette with a tick.
    for (int i = 0; i < 12; ++i) {
      const double a = i * M_PI / 6;
      const double r = i % 2 == 0 ? 10 : 8;
      const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
      if (i == 0) {
        p.moveTo(pt);
      } else {
        p.lineTo(pt);
      }
    }
    p.closeSubpath();
    p.moveTo(8, 12.5);
    p.lineTo(11, 15.5);
    p.lineTo(16.5, 9);
  } else if (name == QLatin1String("play")) {
    p = polygon({{8, 5}, {19, 12}, {8, 19}});
    d.fill = Fill::solid;
  } else if (name == QLatin1String("more")) {
    for (const double y : {5.0, 12.0, 19.0}) p.addEllipse(QPointF(12, y), 1.9, 1.9);
    d.fill = Fill::solid;
  } else if (name == QLatin1String("plus")) {
    p.moveTo(12, 5);
    p.lineTo(12, 19);
    p.moveTo(5, 12);
    p.lineTo(19, 12);
  } else if (name == QLatin1String("bin")) {
    p.moveTo(4, 6);
    p.lineTo(20, 6);
    p.moveTo(9, 6);
    p.lineTo(9, 3.5);
    p.lineTo(15, 3.5);
    p.lineTo(15, 6);
    p.moveTo(6, 6);
    p.lineTo(7, 21);
    p.lineTo(17, 21);
    p.lineTo(18, 6);
    p.moveTo(10, 10);
    p.lineTo(10, 17);
    p.moveTo(14, 10);
    p.lineTo(14, 17);
  } else if (name == QLatin1String("lock")) {
    p.addRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
    p.moveTo(8, 10);
    p.lineTo(8, 7);
    p.cubicTo(8, 2.5, 16, 2.5, 16, 7);
    p.lineTo(16, 10);
    p.addEllipse(QPointF(12, 15.5), 1.5, 1.5);
  } else if (name == QLatin1String("file")) {
    p = polygon({{6, 2}, {14, 2}, {19, 7}, {19, 22}, {6, 22}});
    p.moveTo(14, 2);
    p.lineTo(14, 7);
    p.lineTo(19, 7);
  } else if (name == QLatin1String("server")) {
    p.addRoundedRect(QRectF(3, 4, 18, 7), 1.5, 1.5);
    p.addRoundedRect(QRectF(3, 13, 18, 7), 1.5, 1.5);
    p.addEllipse(QPointF(7, 7.5), 1, 1);
    p.addEllipse(QPointF(7, 16.5), 1, 1);
  } else if (name == QLatin1String("indent")) {
    p.moveTo(5, 4);
    p.lineTo(5, 14);
    p.lineTo(18, 14);
    p.moveTo(14, 10);
    p.lineTo(18, 14);
    p.lineTo(14, 18);
  } else if (name == QLatin1String("back")) {
    p.moveTo(20, 12);
    p.lineTo(4, 12);
    p.moveTo(11, 5);
    p.lineTo(4, 12);
    p.lineTo(11, 19);
  } else if (name == QLatin1String("dropDown")) {
    p = polygon({{7, 10}, {17, 10}, {12, 15}});
    d.fill = Fill::solid;
  }
  return d;
}

}  // namespace

bool ServerSymbol::known(const QString& name) { return !drawing(name).path.isEmpty(); }

void ServerSymbol::drawGrid(QPainter& painter) {
  const Drawing d = drawing(name());
  if (d.path.isEmpty()) return;
  if (d.fill == Fill::solid) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
  } else {
    painter.setPen(QPen(color(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawPath(d.path);
}

}  // namespace ql
