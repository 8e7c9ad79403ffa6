#pragma once
// Pixel metrics shared by every floating button family (the VPN buttons and
// the tool overlays): one square size, the column at the right edge of the
// primary work area with a bottom offset per family, and the account badge.
// All are physical pixels scaled from 96 DPI by the system DPI, read once per
// process, so a display-scale change while the host runs changes nothing.

#include <QtGlobal>

namespace ql::host {

// a × b / c rounded to the nearest integer, halves away from zero; -1 when
// c is 0 (the Windows multiply-then-divide the metrics are defined with).
int MulDiv(int a, int b, int c);

struct OverlayMetrics {
  int dpi = 96;
  // Qt's device-independent pixels per physical pixel on the primary screen:
  // window sizes and places are given to Qt divided by it.
  qreal pixelRatio = 1.0;

  int buttonSize = 52;  // S: at least 52
  int edgeMargin = 24;
  int buttonGap = 10;
  // Bottom offsets of the families' columns.
  int launcherColumnBottom = 60;
  int vpnColumnBottom = 120;
  int remoteColumnBottom = 180;
  int screenshotColumnBottom = 240;
  int photoColumnBottom = 300;
  int notesColumnBottom = 360;
  int voiceColumnBottom = 420;
  int textNoteColumnBottom = 480;
  // The account badge inside a button.
  int badgeDiameter = 14;
  int badgeX = 35;
  int badgeY = 37;
  int badgeFontSize = 9;

  static OverlayMetrics forDpi(int dpi, qreal pixelRatio = 1.0);

  // k pixels at 96 DPI, in physical pixels.
  int scaled(int k) const { return MulDiv(k, dpi, 96); }
  // One "scaled pixel" (pens, insets), fractional.
  qreal unit() const { return dpi / 96.0; }
  // A physical length as Qt's window coordinates count it.
  int toScreen(int physical) const { return qRound(physical / pixelRatio); }
};

// The system DPI from what Qt reports of a screen: its logical DPI counts
// device-independent pixels, so it is multiplied back by the pixel ratio.
int SystemDpi(qreal logicalDpi, qreal pixelRatio);

// The metrics of the primary screen as they were the first time this was
// called (96 DPI when there is no screen).
const OverlayMetrics& SystemOverlayMetrics();

}  // namespace ql::host
