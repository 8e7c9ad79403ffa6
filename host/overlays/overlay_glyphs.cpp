/*
 * Draws the tool buttons: a coloured disc, a white glyph, and optionally a recording dot and an
 * account badge. `DrawToolButton` sets up the image and the painter and calls `DrawToolGlyph`,
 * which sets a white outline pen and no brush before it picks a glyph's helper. The helpers
 * measure in fractions of the button size, so the shapes keep their proportions at any size. They
 * rely on that pen for outlines, and those that need solid shapes change pen and brush between
 * `save` and `restore`.
 */
#include "host/overlays/overlay_glyphs.h"

#include "host/overlays/overlay_painter.h"

#include <QPainterPath>

namespace ql::host {
namespace {

// A rectangle of w × h centred on (cx, cy).
QRectF centred(qreal cx, qreal cy, qreal w, qreal h) { return QRectF(cx - w / 2, cy - h / 2, w, h); }

// Three lines of "text" inside a box, at the given fractions of its height,
// the last one 60 % as long as the others.
void textLines(QPainter& p, const QRectF& box, qreal u, const qreal (&at)[3]) {
  p.save();
  p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
  // The margins are equal: 22 % on the left, 56 % of line, 22 % on the right. In a box 100 wide
  // the last line is 33.6 long.
  const qreal left = box.left() + box.width() * 0.22;
  const qreal full = box.width() * 0.56;
  for (int i = 0; i < 3; ++i) {
    const qreal y = box.top() + box.height() * at[i];
    p.drawLine(QPointF(left, y), QPointF(left + (i == 2 ? full * 0.6 : full), y));
  }
  p.restore();
}

void globe(QPainter& p, qreal s, qreal cx, qreal cy) {
  const qreal d = 0.46 * s;
  p.drawEllipse(centred(cx, cy, d, d));
  p.drawLine(QPointF(cx - d / 2, cy), QPointF(cx + d / 2, cy));
  // The narrow ellipse, a third as wide as the globe, is the meridian that makes the circle read
  // as a sphere.
  p.drawEllipse(centred(cx, cy, d / 3, d));
}

void camera(QPainter& p, qreal s, qreal cx, qreal cy) {
  const QRectF body = centred(cx, cy + 0.03 * s, 0.56 * s, 0.40 * s);
  p.drawRoundedRect(body, 0.05 * s, 0.05 * s);
  const qreal lens = 0.62 * body.height();
  p.drawEllipse(centred(body.center().x(), body.center().y(), lens, lens));
  p.save();
  p.setPen(Qt::NoPen);
  // The extra 1 reaches into the body, so no gap shows between the two. With S = 100 the body
  // starts at y = 33 and the bump runs from 26 to 34.
  p.setBrush(Qt::white);
  // The bump on the body's top edge.
  p.drawRect(QRectF(cx - 0.10 * s, body.top() - 0.07 * s, 0.20 * s, 0.07 * s + 1));
  p.restore();
}

void clipboard(QPainter& p, const OverlayMetrics& m, qreal s, qreal cx, qreal cy) {
  const QRectF board = centred(cx, cy + 0.04 * s, 0.44 * s, 0.54 * s);
  p.drawRoundedRect(board, 0.03 * s, 0.03 * s);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // Centred on the board's top edge, so the clip stands half above it: with S = 100 the edge is at
  // 27 and the clip spans 22.5 to 31.5.
  p.drawRoundedRect(centred(cx, board.top(), 0.20 * s, 0.09 * s), 0.02 * s, 0.02 * s);
  p.restore();
  textLines(p, board, m.unit(), {0.42, 0.61, 0.80});
}

void page(QPainter& p, const OverlayMetrics& m, qreal s, qreal cx, qreal cy) {
  const QRectF box = centred(cx, cy, 0.44 * s, 0.58 * s);
  // The corner that is cut off. With S = 100 it is about 14 each way, so the fold ends at 24 % of
  // the page's height, well above the first text line at 48 %.
  const qreal cut = 0.32 * box.width();
  QPainterPath outline;
  outline.moveTo(box.topLeft());
  outline.lineTo(box.right() - cut, box.top());
  outline.lineTo(box.right(), box.top() + cut);
  outline.lineTo(box.bottomRight());
  outline.lineTo(box.bottomLeft());
  outline.closeSubpath();
  p.drawPath(outline);
  // The fold.
  p.drawLine(QPointF(box.right() - cut, box.top()), QPointF(box.right() - cut, box.top() + cut));
  p.drawLine(QPointF(box.right() - cut, box.top() + cut), QPointF(box.right(), box.top() + cut));
  textLines(p, box, m.unit(), {0.48, 0.64, 0.80});
}

void microphone(QPainter& p, qreal s, qreal cx) {
  const qreal w = 0.26 * s;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // A corner radius of half the width makes both ends full half circles. The heights here count
  // from the button's top, so the helper takes no `cy`.
  p.drawRoundedRect(QRectF(cx - w / 2, 0.18 * s, w, 0.40 * s), w / 2, w / 2);
  p.restore();
  // The holder: the lower half of a circle 0.46 S across around the capsule.
  const qreal d = 0.46 * s;
  const QRectF ring = centred(cx, 0.44 * s, d, d);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: starting at
  // 180 degrees and turning 180 more passes through the bottom. With S = 100 the stem then runs
  // from 67 to 82.
  p.drawArc(ring, 180 * 16, 180 * 16);
  p.drawLine(QPointF(cx, ring.bottom()), QPointF(cx, 0.82 * s));
}

void folderPerson(QPainter& p, qreal s, qreal cx, qreal cy) {
  const qreal w = 0.60 * s, h = 0.44 * s;
  const QRectF body = centred(cx, cy + 0.04 * s, w, h);
  QPainterPath folder;
  // The outline starts at the tab, which rises 0.07 S above the body on the left and slopes down
  // to the body's top edge at 30 % of the width.
  folder.moveTo(body.left(), body.top() - 0.07 * s);
  folder.lineTo(body.left() + 0.22 * w, body.top() - 0.07 * s);
  folder.lineTo(body.left() + 0.30 * w, body.top());
  folder.lineTo(body.right(), body.top());
  folder.lineTo(body.bottomRight());
  folder.lineTo(body.bottomLeft());
  folder.closeSubpath();
  p.drawPath(folder);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal head = 0.13 * s;
  const qreal px = body.center().x();
  p.drawEllipse(centred(px, body.top() + 0.36 * h, head, head));
  // The shoulders: the upper half of a disc resting on the folder's floor.
  const qreal shoulders = 0.28 * s;
  const QRectF disc = centred(px, body.bottom() - 0.06 * s, shoulders, shoulders * 0.9);
  // The chord closes the half disc with a straight edge, so it can be filled. With S = 100 the
  // head ends at about 54.3 and the shoulders start at 57.4, which leaves a narrow gap.
  p.drawChord(disc, 0, 180 * 16);
  p.restore();
}

void screenFrame(QPainter& p, qreal s, qreal cx, qreal cy) {
  const qreal side = 0.40 * s;
  p.drawRect(centred(cx, cy, side, side));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(centred(cx, cy, 0.34 * side, 0.34 * side));
  p.restore();
}

void recordRing(QPainter& p, const OverlayMetrics& m, qreal s, qreal cx, qreal cy) {
  p.save();
  // A little thicker than the common pen of 2 units; the filled disc inside is just over half as
  // wide as the ring, so the two stay apart.
  p.setPen(QPen(Qt::white, 2.5 * m.unit()));
  p.drawEllipse(centred(cx, cy, 0.44 * s, 0.44 * s));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(centred(cx, cy, 0.24 * s, 0.24 * s));
  p.restore();
}

}  // namespace

void DrawToolGlyph(QPainter& p, const OverlayMetrics& m, ToolGlyph glyph) {
  const qreal s = m.buttonSize;
  const qreal cx = s / 2, cy = s / 2;
  // Keeps the glyph's pen and brush from reaching what the caller draws next.
  p.save();
  p.setPen(QPen(Qt::white, 2 * m.unit(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case ToolGlyph::kGlobe:
      globe(p, s, cx, cy);
      break;
    case ToolGlyph::kCamera:
      camera(p, s, cx, cy);
      break;
    case ToolGlyph::kClipboard:
      clipboard(p, m, s, cx, cy);
      break;
    case ToolGlyph::kPage:
      page(p, m, s, cx, cy);
      break;
    case ToolGlyph::kMicrophone:
      microphone(p, s, cx);
      break;
    case ToolGlyph::kFolderPerson:
      folderPerson(p, s, cx, cy);
      break;
    case ToolGlyph::kScreenFrame:
      screenFrame(p, s, cx, cy);
      break;
    case ToolGlyph::kRecordRing:
      recordRing(p, m, s, cx, cy);
      break;
  }
  p.restore();
}

QImage DrawToolButton(const OverlayMetrics& m, const ToolLook& look) {
  QImage img = BlankOverlayImage(m);
  {
    // The painter lives in its own block because it must be finished with the image before
    // `FinishOverlayImage` works on it.
    QPainter p(&img);
    BeginOverlayPainter(p);
    DrawOverlayDisc(p, m, look.pressed ? PressedColor(look.fill) : look.fill, look.pressed);
    DrawToolGlyph(p, m, look.glyph);
    // The dot and the badge come after the glyph, so they lie on top where they overlap it. The
    // dot sits near the top left corner, from 4 to 16 before scaling.
    if (look.recordingDot) {
      const int d = m.scaled(12);
      p.setPen(Qt::NoPen);
      p.setBrush(kToolRed);
      p.drawEllipse(QRect(m.scaled(4), m.scaled(4), d, d));
    }
    if (look.badge != 0) DrawAccountBadge(p, m, look.badge);
  }
  return FinishOverlayImage(img, m);
}

}  // namespace ql::host
