#include "app/ui/accounts/account_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

namespace ql {

void AccountGlyph::drawGrid(QPainter& painter) {
  QPainter* p = &painter;
  QPen pen(color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // A head and shoulders, left of `shift`.
  auto person = [&](double shift, bool filled) {
    QPainterPath body;
    body.moveTo(4 + shift, 20);
    body.cubicTo(4 + shift, 15.5, 8 + shift, 13.5, 12 + shift, 13.5);
    body.cubicTo(16 + shift, 13.5, 20 + shift, 15.5, 20 + shift, 20);
    body.closeSubpath();
    if (filled) {
      p->setPen(Qt::NoPen);
      p->setBrush(color());
    } else {
      p->setPen(pen);
      p->setBrush(Qt::NoBrush);
    }
    p->drawEllipse(QPointF(12 + shift, 7.5), 3.8, 3.8);
    p->drawPath(body);
  };
  if (name() == QLatin1String("person")) {
    person(0, true);
  } else if (name() == QLatin1String("personOutline")) {
    person(0, false);
  } else if (name() == QLatin1String("personAdd")) {
    person(-3, false);
    p->setPen(pen);
    p->drawLine(QPointF(19, 6), QPointF(19, 12));
    p->drawLine(QPointF(16, 9), QPointF(22, 9));
  } else if (name() == QLatin1String("checkCircle")) {
    p->setPen(Qt::NoPen);
    p->setBrush(color());
    p->drawEllipse(QPointF(12, 12), 10, 10);
    QPen check(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(check);
    p->setBrush(Qt::NoBrush);
    p->drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
  } else if (name() == QLatin1String("delete")) {
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    p->drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
    p->drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
    p->drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
    p->drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
    p->drawLine(QPointF(10, 10), QPointF(10, 17));
    p->drawLine(QPointF(14, 10), QPointF(14, 17));
  }
}

}  // namespace ql
