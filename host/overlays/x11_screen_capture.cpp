/*
 * Grabs the whole desktop as one image and turns the mouse wheel at a given point, both on X11.
 * Each operation first asks for the X connection and gives up without it, so on another Qt
 * platform the capture is a null image and the scroll does nothing.
 */
#include "host/overlays/screen_capture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ql::host {
namespace {

// The connection is Qt's own, borrowed and so not closed here.
Display* x11Display() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->display() : nullptr;
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  QImage captureScreen() override {
    if (x11Display() == nullptr) return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return {};
    if (screens.size() == 1) return screens.front()->grabWindow(0).toImage();
    QRect all;
    for (const QScreen* s : screens) all = all.united(s->geometry());
    if (all.isEmpty()) return {};
    // One canvas in physical pixels, each screen painted at its place.
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    QImage out((all.size() * ratio), QImage::Format_RGB32);
    if (out.isNull()) return {};
    out.fill(Qt::black);
    QPainter p(&out);
    for (QScreen* s : screens) {
      const QPixmap shot = s->grabWindow(0);
      // Screens may lie left of or above the origin. With screens at x = -1920 and x = 0, the
      // shift puts them at 0 and 1920, inside the canvas.
      const QRect g = s->geometry().translated(-all.topLeft());
      // The target rectangle scales a shot whose own pixel ratio differs from the primary
      // screen's.
      p.drawPixmap(QRect(g.topLeft() * ratio, g.size() * ratio), shot);
    }
    return out;
  }

  void scrollDown(QPoint at, int notches) override {
    Display* dpy = x11Display();
    if (dpy == nullptr) return;
    QCursor::setPos(at);
    // Qt's pointer move goes out first, so the wheel lands where it points.
    XSync(dpy, False);
    // Button 5 is one notch of the wheel toward the user.
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(dpy, 5, True, CurrentTime);
      XTestFakeButtonEvent(dpy, 5, False, CurrentTime);
    }
    // The button events may still wait in Xlib's buffer; the flush sends them.
    XFlush(dpy);
  }
};

}  // namespace

std::unique_ptr<ScreenCapture> MakeDesktopScreenCapture() { return std::make_unique<X11ScreenCapture>(); }

}  // namespace ql::host
