/*
 * Computes the button metrics for a DPI and keeps one set for the primary screen. The screen's
 * logical DPI and pixel ratio are combined into a system DPI, from which each length is scaled by
 * one rounding routine.
 */
#include "host/overlays/overlay_metrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ql::host {

// Half the divisor is added to the magnitude before the truncating division, and the sign is put
// back last. For 10 × 120 / 96 that is (1200 + 48) / 96 = 13, and -10 gives -13. A result that
// does not fit an int also gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t num = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -static_cast<std::int64_t>(c) : c) / 2;
  const bool negative = (num < 0) != (c < 0);
  const std::int64_t absNum = num < 0 ? -num : num;
  const std::int64_t absDen = c < 0 ? -static_cast<std::int64_t>(c) : c;
  std::int64_t q = (absNum + half) / absDen;
  if (negative) q = -q;
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}

OverlayMetrics OverlayMetrics::forDpi(int dpi, qreal pixelRatio) {
  OverlayMetrics m;
  m.dpi = dpi > 0 ? dpi : 96;
  m.pixelRatio = pixelRatio > 0 ? pixelRatio : 1.0;
  // `scaled` reads `dpi`, so that field must be set before this line. At 96 DPI the 40 pixels are
  // raised to 52.
  m.buttonSize = std::max(m.scaled(40), 52);
  m.edgeMargin = m.scaled(24);
  m.buttonGap = m.scaled(10);
  m.launcherColumnBottom = m.scaled(60);
  m.vpnColumnBottom = m.scaled(120);
  m.remoteColumnBottom = m.scaled(180);
  m.screenshotColumnBottom = m.scaled(240);
  m.photoColumnBottom = m.scaled(300);
  m.notesColumnBottom = m.scaled(360);
  m.voiceColumnBottom = m.scaled(420);
  m.textNoteColumnBottom = m.scaled(480);
  // The badge follows the final button size: 52 gives 52 * 27 / 100 = 14, then x = 52 - 14 - 3 =
  // 35 and y = 52 - 14 - 1 = 37.
  m.badgeDiameter = m.buttonSize * 27 / 100;
  m.badgeX = m.buttonSize - m.badgeDiameter - m.scaled(3);
  m.badgeY = m.buttonSize - m.badgeDiameter - m.scaled(1);
  m.badgeFontSize = m.scaled(9);
  return m;
}

int SystemDpi(qreal logicalDpi, qreal pixelRatio) {
  // The negated comparisons also turn away NaN.
  if (!(logicalDpi > 0) || !(pixelRatio > 0)) return 96;
  return static_cast<int>(std::lround(logicalDpi * pixelRatio));
}

const OverlayMetrics& SystemOverlayMetrics() {
  // A first call made without a screen fixes 96 DPI for the rest of the process.
  static const OverlayMetrics metrics = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return OverlayMetrics::forDpi(96);
    const qreal ratio = screen->devicePixelRatio();
    return OverlayMetrics::forDpi(SystemDpi(screen->logicalDotsPerInch(), ratio), ratio);
  }();
  return metrics;
}

}  // namespace ql::host
