/*
 * Paints button pictures in layers and prepares them for showing. A button starts as a blank
 * straight-alpha image; disc, ring, glyph and badge are painted over each other in that order, and
 * the finishing step premultiplies the result and sets its pixel ratio. The painter must have
 * ended before that step reads the pixels. A separate routine turns a picture's alpha into a
 * window mask.
 */
#include "host/overlays/overlay_painter.h"

#include "common/vpn_channel_methods.h"

#include <QFont>
#include <QPainterPath>
#include <QTransform>

namespace ql::host {

QColor PressedColor(QColor fill) {
  // Integer division drops the fraction: the green (32, 120, 64) becomes (23, 86, 46). Alpha is
  // kept.
  return QColor(fill.red() * 72 / 100, fill.green() * 72 / 100, fill.blue() * 72 / 100, fill.alpha());
}

QImage BlankOverlayImage(const OverlayMetrics& m) {
  QImage img(m.buttonSize, m.buttonSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

void BeginOverlayPainter(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

void DrawOverlayDisc(QPainter& p, const OverlayMetrics& m, QColor fill, bool pressed) {
  const qreal u = m.unit();
  // The inset leaves room for the ring, whose pen is centred on this circle: the pressed pen of
  // two units reaches one unit outward, exactly to the image's edge.
  const QRectF circle(u, u, m.buttonSize - 2 * u, m.buttonSize - 2 * u);
  p.setPen(Qt::NoPen);
  fill.setAlpha(255);
  p.setBrush(fill);
  p.drawEllipse(circle);
  // Without this the second ellipse would fill the disc again instead of only drawing its ring.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pressed ? QColor(255, 255, 255) : QColor(255, 255, 255, 235), pressed ? 2 * u : u));
  p.drawEllipse(circle);
}

void DrawAccountBadge(QPainter& p, const OverlayMetrics& m, int n) {
  // Pen, brush and font are changed below; saving them leaves the caller's painter as it was.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 210));
  p.drawEllipse(QRect(m.badgeX, m.badgeY, m.badgeDiameter, m.badgeDiameter));
  QFont font;
  // Segoe UI where it exists; otherwise the desktop's bold sans serif.
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(std::max(1, m.badgeFontSize));
  p.setFont(font);
  p.setPen(Qt::white);
  // The text has no box of its own: it starts at this point and runs on.
  const QPointF at(m.badgeX + m.scaled(3), m.badgeY + m.scaled(1));
  p.drawText(QRectF(at, QSizeF(4 * m.buttonSize, 4 * m.buttonSize)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
             QString::number(n));
  p.restore();
}

QImage FinishOverlayImage(const QImage& straight, const OverlayMetrics& m) {
  // The loop reads each pixel as a 32-bit QRgb with straight alpha, so another format is converted
  // first.
  QImage src = straight.convertToFormat(QImage::Format_ARGB32);
  QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const int a = qAlpha(in[x]);
      if (a == 0) {
        to[x] = 0;
      } else if (a == 255) {
        to[x] = in[x];
      } else {
        // The hint's box colour (32, 33, 36) at alpha 235 becomes (29, 30, 33). Alpha itself
        // stays, and no colour can exceed it, as the premultiplied format requires.
        to[x] = qRgba(qRed(in[x]) * a / 255, qGreen(in[x]) * a / 255, qBlue(in[x]) * a / 255, a);
      }
    }
  }
  out.setDevicePixelRatio(m.pixelRatio);
  return out;
}

// Each row is cut into runs of visible pixels, and each run becomes a rectangle one pixel high.
// Alphas 0, 9, 9, 0 give one run at x = 1, 2 wide. The rows are read as 32-bit pixels, so the
// image must have such a format.
QRegion OpaqueRegion(const QImage& image, qreal pixelRatio) {
  QRegion region;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width()) {
      while (x < image.width() && qAlpha(line[x]) == 0) ++x;
      const int start = x;
      while (x < image.width() && qAlpha(line[x]) != 0) ++x;
      // A row that ends in transparent pixels leaves an empty run here, which is skipped.
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  if (pixelRatio != 1.0) region = QTransform::fromScale(1 / pixelRatio, 1 / pixelRatio).map(region);
  return region;
}

QColor VpnButtonColor(std::string_view word) {
  if (word == channel::vpn_status::kConnected) return QColor(22, 199, 133);
  if (word == channel::vpn_status::kConnecting) return QColor(240, 150, 40);
  return QColor(30, 136, 229);
}

QImage DrawVpnButton(const OverlayMetrics& m, std::string_view word, bool pressed, int badge) {
  QImage img = BlankOverlayImage(m);
  {
    QPainter p(&img);
    BeginOverlayPainter(p);
    const QColor fill = VpnButtonColor(word);
    DrawOverlayDisc(p, m, pressed ? PressedColor(fill) : fill, pressed);
    // The shield, designed on a 24-unit grid, 0.55 S across, centred.
    const qreal side = 0.55 * m.buttonSize;
    // For S = 52 the shield is 28.6 pixels across and starts at 11.7, so grid x = 12 falls on the
    // button's middle, 26.
    const qreal unit = side / 24;
    const qreal origin = (m.buttonSize - side) / 2;
    auto at = [&](qreal x, qreal y) { return QPointF(origin + x * unit, origin + y * unit); };
    QPainterPath shield;
    shield.moveTo(at(12, 1));
    shield.lineTo(at(3, 5));
    shield.lineTo(at(3, 11));
    shield.cubicTo(at(3, 16.55), at(6.84, 21.74), at(12, 23));
    shield.cubicTo(at(17.16, 21.74), at(21, 16.55), at(21, 11));
    shield.lineTo(at(21, 5));
    shield.closeSubpath();
    p.fillPath(shield, Qt::white);
    if (badge != 0) DrawAccountBadge(p, m, badge);
  }
  return FinishOverlayImage(img, m);
}

}  // namespace ql::host
