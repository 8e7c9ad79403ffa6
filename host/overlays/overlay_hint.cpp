/*
 * Turns a text into a hint picture and shows that picture in a small window of its own. The text
 * is measured first and the image sized from the result, then box and text are painted and the
 * pixels premultiplied. The window's constructor makes the picture once, and its size, mask and
 * painting all derive from it, so text and scale stay fixed for the window's life.
 */
#include "host/overlays/overlay_hint.h"

#include "host/overlays/overlay_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ql::host {
namespace {

QFont hintFont(const OverlayMetrics& m) {
  QFont font;
  // Segoe UI where it exists; otherwise the desktop's sans serif.
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  // QFont refuses a pixel size of 0 or less, so a very small DPI still gets 1.
  font.setPixelSize(std::max(1, m.scaled(13)));
  return font;
}

int textFlags(HintLayout layout) {
  // Plain text: "&" marks nothing and tabs are expanded.
  return layout == HintLayout::kWrapped ? Qt::TextWordWrap | Qt::TextExpandTabs : Qt::TextExpandTabs;
}

}  // namespace

// With a gap of 8, a button at x = 100 and a hint 92 wide give left = 0, which still counts as
// fitting. A button at x = 50, 52 wide, with a hint 200 wide gives -158, so the hint starts at 50
// + 52 + 8 = 110.
QPoint PlaceOverlayHint(const QRect& button, QSize hint, int gap) {
  const int left = button.x() - gap - hint.width();
  if (left >= 0) return QPoint(left, button.y());
  return QPoint(button.x() + button.width() + gap, button.y());
}

QImage DrawOverlayHint(const QString& text, HintLayout layout, const OverlayMetrics& m) {
  const QFont font = hintFont(m);
  const QFontMetricsF fm(font);
  const int pad = m.scaled(10);
  // Both layouts share one measuring call: a million pixels is wide enough that the unwrapped
  // layout breaks only at the text's own line breaks.
  const qreal limit = layout == HintLayout::kWrapped ? m.scaled(520) : 1e6;
  const QRectF measured = fm.boundingRect(QRectF(0, 0, limit, 1e6), textFlags(layout), text);
  // The wrapped layout keeps one pixel more around the text, so the last
  // glyph never touches the edge of its box.
  const int extra = layout == HintLayout::kWrapped ? 1 : 0;
  const int w = static_cast<int>(std::ceil(measured.width())) + 2 * pad + extra;
  const int h = static_cast<int>(std::ceil(measured.height())) + 2 * pad + extra;
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    BeginOverlayPainter(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 33, 36, 235));
    const qreal r = m.scaled(8);
    p.drawRoundedRect(QRectF(0, 0, w, h), r, r);
    p.setFont(font);
    p.setPen(Qt::white);
    // The box and flags must match the measuring call above, or the text could wrap differently
    // from the size the image was given.
    p.drawText(QRectF(pad, pad, measured.width() + extra, measured.height() + extra), textFlags(layout), text);
  }
  return FinishOverlayImage(img, m);
}

OverlayHintWindow::OverlayHintWindow(const QString& className, const QString& text, HintLayout layout,
                                     const OverlayMetrics& m)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput),
      metrics_(m),
      look_(DrawOverlayHint(text, layout, m)) {
  setObjectName(className);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // The picture is in physical pixels while Qt sizes windows in its own units, so both sides are
  // divided by the pixel ratio.
  setFixedSize(m.toScreen(look_.width()), m.toScreen(look_.height()));
  // Without a compositor the rounded corners still show what lies behind.
  setMask(OpaqueRegion(look_, m.pixelRatio));
}

void OverlayHintWindow::showBeside(const QRect& button) {
  move(PlaceOverlayHint(button, size(), metrics_.toScreen(8)));
  show();
}

void OverlayHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source mode replaces the old pixels with transparent ones; blending transparent over them
  // would change nothing.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QPoint(0, 0), look_);
}

}  // namespace ql::host
