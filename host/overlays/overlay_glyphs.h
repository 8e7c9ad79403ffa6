#pragma once
// The looks of the tool buttons: the round disc of every floating button in
// the kind's colour, a white glyph telling what the button does, the
// account badge, and the screenshot button's red recording dot.

#include "host/overlays/overlay_metrics.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace ql::host {

enum class ToolGlyph {
  kGlobe,         // remote access
  kCamera,        // photo
  kClipboard,     // notes from the clipboard
  kPage,          // text note: a page with a folded corner
  kMicrophone,    // voice note
  kFolderPerson,  // folder launcher
  kScreenFrame,   // screenshot: a square with a dot
  kRecordRing,    // screen recording: a ring with a dot
};

// The fills of the tool buttons.
inline const QColor kToolGreen(32, 120, 64);
inline const QColor kToolBlue(30, 136, 229);
inline const QColor kToolRed(229, 57, 53);

struct ToolLook {
  QColor fill = kToolGreen;
  ToolGlyph glyph = ToolGlyph::kCamera;
  bool pressed = false;
  int badge = 0;              // the account number shown, 0: none
  bool recordingDot = false;  // the red dot near the top-left corner
};

// The glyph in white, centred in an S × S button.
void DrawToolGlyph(QPainter& p, const OverlayMetrics& m, ToolGlyph glyph);

// A whole tool button, premultiplied and ready to show.
QImage DrawToolButton(const OverlayMetrics& m, const ToolLook& look);

}  // namespace ql::host
