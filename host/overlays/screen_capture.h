#pragma once
// The screen as the screenshot buttons see it: a picture of the whole
// virtual screen (every monitor) and synthetic wheel input for scrolling the
// page under the pointer. The desktop's implementation works on X11; a
// Wayland session gives no picture (no program may read the screen or send
// input there without the user's consent on each use). Tests give their own.

#include "host/overlays/long_capture.h"

#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace ql::host {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Every screen in one picture (physical pixels, the screens at their
  // places); null when there is no screen or it cannot be read.
  virtual QImage captureScreen() = 0;
  // Puts the pointer at `at` (screen coordinates) and turns the wheel
  // `notches` steps toward the user, so the page under it scrolls down.
  virtual void scrollDown(QPoint at, int notches) = 0;
};

// The desktop's screen: QScreen::grabWindow per screen, XTest for the wheel.
std::unique_ptr<ScreenCapture> MakeDesktopScreenCapture();

// What the screenshot buttons work with; anything left empty is the
// desktop's.
struct ScreenshotServices {
  // The screen (the desktop's by default).
  ScreenCapture* capture = nullptr;
  // Tells the user a capture failed (a warning message box titled "Quillon
  // Link" by default, which blocks nothing).
  std::function<void(const QString&)> warn;
  // The local time the file names are made from (now by default).
  std::function<QDateTime()> now;
  // Steps of the long capture: at most this many frames and rows, and this
  // much memory for the stitched picture.
  LongCaptureLimits limits;
};

}  // namespace ql::host
