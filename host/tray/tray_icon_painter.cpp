/*
 * Paints the tray's shield and cloud as antialiased vector shapes. Each drawing starts from a
 * cleared image, fills its outline in the state colour and lays the badge on top last. The cloud
 * gets its sync symbol in between, so the badge covers whatever it overlaps.
 */
#include "host/tray/tray_icon_painter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace ql::host {
namespace {

constexpr double kBadgeDiameter = 0.52 * kTrayIconSize;
// The badge sits in the lower right corner, one pixel from both edges.
constexpr double kBadgeCorner = kTrayIconSize - kBadgeDiameter - 1.0;  // 14.36
const QPointF kSyncCentre{16.0, 19.125};
constexpr double kSyncRadius = 5.25;
constexpr double kSyncPen = 2.125;

QImage blankIcon() {
  QImage img(kTrayIconSize, kTrayIconSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before anything is painted.
  img.fill(Qt::transparent);
  return img;
}

void begin(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Qt::NoPen);
}

QColor opaque(TrayColor c) { return QColor(c.r, c.g, c.b); }

// Angles run clockwise from the positive x axis (y points down), as the
// shapes were designed; Qt's arcs run the other way.
QPointF onCircle(double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return kSyncCentre + QPointF(radius * std::cos(a), radius * std::sin(a));
}

// Strokes one arc of the sync symbol and its arrow head; both angles are in degrees, clockwise,
// and are negated for Qt's arc calls.
void drawSyncArc(QPainter& p, double start, double sweep) {
  const QRectF circle(kSyncCentre.x() - kSyncRadius, kSyncCentre.y() - kSyncRadius, 2 * kSyncRadius, 2 * kSyncRadius);
  QPainterPath arc;
  arc.arcMoveTo(circle, -start);
  arc.arcTo(circle, -start, -sweep);
  QPen pen(Qt::white, kSyncPen, Qt::SolidLine, Qt::RoundCap);
  p.strokePath(arc, pen);
  // The arrow head at the arc's end: its base across the arc, its tip ahead
  // along the direction of the sweep.
  const double end = start + sweep;
  const double a = end * std::numbers::pi / 180.0;
  // This is the circle's tangent in the clockwise direction, 4.125 long. At an end of 185 degrees
  // it is about (0.36, -4.11): on the left side of the circle the arrow points up.
  const QPointF ahead(-std::sin(a) * 4.125, std::cos(a) * 4.125);
  // The base runs from radius 2.25 to 8.25, centred on the arc's radius of 5.25.
  QPolygonF head{onCircle(2.25, end), onCircle(8.25, end), onCircle(kSyncRadius, end) + ahead};
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(head);
}

void drawBadge(QPainter& p, int badge) {
  if (badge <= 0) return;
  const QRectF circle(kBadgeCorner, kBadgeCorner, kBadgeDiameter, kBadgeDiameter);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 20, 20, 230));
  p.drawEllipse(circle);
  QFont font;
  // Segoe UI where it exists; otherwise the desktop's bold sans serif.
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setBold(true);
  // 0.72 of the 16.64 diameter is 11.98, rounded to 12 pixels.
  font.setPixelSize(static_cast<int>(std::lround(0.72 * kBadgeDiameter)));
  p.setFont(font);
  p.setPen(Qt::white);
  // Account 12 shows "2" and account 10 shows "0"; only a badge of zero or less draws nothing.
  p.drawText(circle, Qt::AlignCenter, QString::number(badge % 10));
}

}  // namespace

QImage DrawVpnTrayIcon(TrayColor color, int badge) {
  QImage img = blankIcon();
  QPainter p(&img);
  begin(p);
  // The outline is in image pixels and mirrored about x = 16: the sides at 4.75 and 27.25 are both
  // 11.25 away.
  QPainterPath shield;
  shield.moveTo(16, 2.25);
  shield.lineTo(4.75, 7.25);
  shield.lineTo(4.75, 14.75);
  shield.cubicTo(4.75, 21.6875, 9.55, 28.175, 16, 29.75);
  shield.cubicTo(22.45, 28.175, 27.25, 21.6875, 27.25, 14.75);
  shield.lineTo(27.25, 7.25);
  shield.closeSubpath();
  p.fillPath(shield, opaque(color));
  drawBadge(p, badge);
  return img;
}

QImage DrawFolderTrayIcon(TrayColor color, bool syncSymbol, int angle, int badge) {
  QImage img = blankIcon();
  QPainter p(&img);
  begin(p);
  // Designed on a 24-unit grid.
  auto at = [](double x, double y) { return QPointF(1.25 * x + 1, 1.25 * y + 1); };
  QPainterPath cloud;
  cloud.moveTo(at(19.35, 10.04));
  cloud.cubicTo(at(18.67, 6.59), at(15.64, 4), at(12, 4));
  cloud.cubicTo(at(9.11, 4), at(6.6, 5.64), at(5.35, 8.04));
  cloud.cubicTo(at(2.34, 8.36), at(0, 10.91), at(0, 14));
  cloud.cubicTo(at(0, 17.31), at(2.69, 20), at(6, 20));
  cloud.lineTo(at(19, 20));
  cloud.cubicTo(at(21.76, 20), at(24, 17.76), at(24, 15));
  cloud.cubicTo(at(24, 12.36), at(21.95, 10.22), at(19.35, 10.04));
  cloud.closeSubpath();
  p.fillPath(cloud, opaque(color));
  if (syncSymbol) {
    p.save();
    // Moves the centre to the origin, turns, and moves it back, so the symbol spins in place. The
    // saved state is restored afterwards, or the badge would turn too.
    p.translate(kSyncCentre);
    p.rotate(angle);
    p.translate(-kSyncCentre);
    // The arcs start half a turn apart and cover 35 to 185 and 215 to 365 degrees.
    drawSyncArc(p, 35, 150);
    drawSyncArc(p, 215, 150);
    p.restore();
  }
  drawBadge(p, badge);
  return img;
}

}  // namespace ql::host
