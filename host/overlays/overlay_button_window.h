#pragma once
// The window of one floating button, shared by every button family (the VPN
// buttons and the tool overlays): a square, frameless, top-most tool window
// that never takes the focus, shows a premultiplied image with see-through
// corners, and turns the pointer into gestures: a tap, a drag (which moves
// the window), a long press, a double click, a right click. A family
// subclasses it, paints its look and says what each gesture does. UI thread
// only.

#include "app/core/state/timer_source.h"
#include "host/overlays/overlay_metrics.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <memory>

namespace ql::host {

// The pointer must move more than this many pixels from where it was pressed
// before a press becomes a drag.
inline constexpr int kOverlayDragThreshold = 6;
// How long a tapped or long-pressed button keeps its darker look.
inline constexpr qint64 kPressedLookMs = 110;

struct OverlayGestureRules {
  enum class Drag {
    kDistance,    // straight-line distance above the threshold
    kEitherAxis,  // above the threshold on either axis
  };
  Drag drag = Drag::kDistance;
  // A press held this long without a drag is a long press; 0: never.
  qint64 longPressMs = 0;
  // The second press of a double click is reported as such (otherwise it is
  // an ordinary press).
  bool doubleClicks = false;
};

class OverlayButtonWindow : public QWidget {
 public:
  // `className` names the window's kind (its object name) so all windows of
  // a kind can be found; `title` is its window title.
  OverlayButtonWindow(const QString& className, const QString& title, const OverlayMetrics& metrics,
                      OverlayGestureRules rules, TimerSource& timers);
  ~OverlayButtonWindow() override;

  // Paints the look again and shows it.
  void repaintLook();
  // The darker look for 110 ms, then the normal one again.
  void showPressedLook();
  bool pressedLook() const { return pressedLook_; }
  // The image shown now (physical pixels, premultiplied).
  const QImage& look() const { return look_; }
  // Places the window (screen coordinates) and shows it without activating
  // it.
  void showAt(QPoint topLeft);

  // Inside one of its own events or timers: it must not be deleted now.
  bool busy() const { return depth_ > 0; }
  // No gesture is reported any more and its timers stop; for a window on its
  // way out.
  void retire();
  bool retired() const { return retired_; }

  const OverlayMetrics& metrics() const { return metrics_; }
  TimerSource& timers() { return timers_; }

 protected:
  // The look for the current state: an image from `FinishOverlayImage`.
  virtual QImage paintLook() = 0;
  // The left button went down (before any gesture is known).
  virtual void onPressed() {}
  // Whether this press may become a long press (asked at the press; the
  // rules' `longPressMs` must be set).
  virtual bool wantsLongPress() const { return true; }
  // The pointer came over the window, or left it.
  virtual void onHoverEnter() {}
  virtual void onHoverLeave() {}
  // Released without a drag and without a long press or double click.
  virtual void onTap() {}
  // Held for `longPressMs` without a drag; the button counts as released.
  virtual void onLongPress() {}
  // The second press of a double click (with `doubleClicks`); its release
  // does nothing.
  virtual void onDoubleClick() {}
  // Released after a drag; the window is where the drag left it.
  virtual void onDragged() {}
  virtual void onRightClick() {}

  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  class Busy;
  void onLongPressTimer();
  void updateMask();

  const OverlayMetrics metrics_;
  const OverlayGestureRules rules_;
  TimerSource& timers_;
  std::unique_ptr<OneShotTimer> longPressTimer_;
  std::unique_ptr<OneShotTimer> pressedTimer_;
  QImage look_;
  bool pressedLook_ = false;
  bool retired_ = false;
  int depth_ = 0;
  // The current press: the left button is down and still ours (a long press
  // or a double click gives it up).
  bool pressing_ = false;
  bool dragging_ = false;
  QPoint startCursor_;
  QPoint startWindow_;
};

// Deletes a button window now, or once control is back in the event loop
// when it is inside one of its own events; either way it is hidden and
// reports nothing more at once.
struct OverlayWindowDeleter {
  void operator()(OverlayButtonWindow* w) const;
};
template <typename W>
using OverlayWindowPtr = std::unique_ptr<W, OverlayWindowDeleter>;

}  // namespace ql::host
