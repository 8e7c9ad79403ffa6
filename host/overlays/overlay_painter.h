#pragma once
// Drawing shared by every floating button: an S × S image (physical pixels)
// with a filled disc, its ring, a white glyph and the account badge, made
// premultiplied at the end. The VPN button's look is here too.

#include "host/overlays/overlay_metrics.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <string_view>

namespace ql::host {

// The darker look of a pressed button: each channel × 72 / 100.
QColor PressedColor(QColor fill);

// A transparent S × S image, non-premultiplied until `FinishOverlayImage`,
// and a painter on it with anti-aliasing on.
QImage BlankOverlayImage(const OverlayMetrics& m);
void BeginOverlayPainter(QPainter& p);

// The disc inset by one scaled pixel in `fill` (already darkened when
// pressed), fully opaque, and its ring: white at alpha 235 with a pen of one
// scaled pixel, or opaque white and two scaled pixels when pressed.
void DrawOverlayDisc(QPainter& p, const OverlayMetrics& m, QColor fill, bool pressed);

// The account number n on a dark circle near the bottom-right corner: every
// digit (a leading minus for a negative number), starting inside the circle,
// so two digits run past it.
void DrawAccountBadge(QPainter& p, const OverlayMetrics& m, int n);

// Premultiplies every pixel (alpha 0: all zero; 255: unchanged; otherwise
// each colour × alpha / 255) and marks the image with the metrics' pixel
// ratio, ready to be shown.
QImage FinishOverlayImage(const QImage& straight, const OverlayMetrics& m);

// The pixels of an image that are not fully transparent, in window
// coordinates (the image's physical pixels divided by `pixelRatio`): the
// mask of a round button or a rounded hint.
QRegion OpaqueRegion(const QImage& image, qreal pixelRatio);

// The fill of a VPN button for the word it shows ("connected" green,
// "connecting" orange, anything else blue).
QColor VpnButtonColor(std::string_view word);

// A VPN button: disc in the word's colour, white shield, badge n when n is
// not 0.
QImage DrawVpnButton(const OverlayMetrics& m, std::string_view word, bool pressed, int badge);

}  // namespace ql::host
