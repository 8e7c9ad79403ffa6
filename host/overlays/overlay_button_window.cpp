/*
 * Turns raw mouse events on a small top-most window into gestures for a subclass, and shows the
 * image that the subclass paints. A left press records where the pointer and the window were;
 * after that, movement, the long-press timer, a double click or the release decides which single
 * gesture is reported. The press, drag and retired flags are shared by all these handlers and are
 * updated before a gesture's hook runs. A depth counter tells the deleter whether the window is
 * inside its own code, so that it is then deleted later.
 */
#include "host/overlays/overlay_button_window.h"

#include "host/overlays/overlay_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>
#include <utility>

namespace ql::host {

// Marks the window as inside one of its own events or timers.
class OverlayButtonWindow::Busy {
 public:
  // A counter and not a flag, because events can nest, for example when a hook runs an event loop
  // of its own.
  explicit Busy(OverlayButtonWindow& w) : w_(w) { ++w_.depth_; }
  ~Busy() { --w_.depth_; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  OverlayButtonWindow& w_;
};

OverlayButtonWindow::OverlayButtonWindow(const QString& className, const QString& title, const OverlayMetrics& metrics,
                                         OverlayGestureRules rules, TimerSource& timers)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      metrics_(metrics),
      rules_(rules),
      timers_(timers),
      longPressTimer_(timers.makeTimer()),
      pressedTimer_(timers.makeTimer()) {
  setObjectName(className);
  setWindowTitle(title);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  const int side = metrics_.toScreen(metrics_.buttonSize);
  setFixedSize(side, side);
}

OverlayButtonWindow::~OverlayButtonWindow() { retire(); }

void OverlayButtonWindow::retire() {
  // The mouse handlers test this first, so events that still arrive are dropped; calling it twice,
  // from the deleter and the destructor, does no harm.
  retired_ = true;
  pressing_ = false;
  dragging_ = false;
  longPressTimer_->stop();
  pressedTimer_->stop();
}

void OverlayButtonWindow::repaintLook() {
  look_ = paintLook();
  updateMask();
  update();
}

void OverlayButtonWindow::showPressedLook() {
  pressedLook_ = true;
  repaintLook();
  pressedTimer_->start(kPressedLookMs, [this] {
    Busy busy(*this);
    pressedLook_ = false;
    repaintLook();
  });
}

void OverlayButtonWindow::showAt(QPoint topLeft) {
  move(topLeft);
  // The first look is painted here because the constructor cannot reach the subclass's
  // `paintLook`.
  if (look_.isNull()) repaintLook();
  if (!isVisible()) show();
}

// Clicks pass through the see-through corners, as they would through a
// window that is transparent there; and without a compositor the corners
// still show what lies behind.
void OverlayButtonWindow::updateMask() {
  const QRegion region = OpaqueRegion(look_, metrics_.pixelRatio);
  if (region != mask()) setMask(region);
}

bool OverlayButtonWindow::event(QEvent* e) {
  // The window does not outlive this one.
  if (e->type() == QEvent::DeferredDelete) return QWidget::event(e);
  Busy busy(*this);
  return QWidget::event(e);
}

void OverlayButtonWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Replaces the old pixels with transparent ones; with the normal mode, a see-through fill would
  // change nothing and old looks would shine through.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QPoint(0, 0), look_);
}

void OverlayButtonWindow::mousePressEvent(QMouseEvent* e) {
  if (retired_ || e->button() != Qt::LeftButton) return;
  pressing_ = true;
  dragging_ = false;
  // Screen coordinates, since the window moves with the pointer during a drag and local ones would
  // shift with it.
  startCursor_ = e->globalPosition().toPoint();
  startWindow_ = pos();
  onPressed();
  // `onPressed` may have retired the window, and then no timer may start.
  if (retired_) return;
  if (rules_.longPressMs > 0 && wantsLongPress()) {
    longPressTimer_->start(rules_.longPressMs, [this] { onLongPressTimer(); });
  }
}

void OverlayButtonWindow::mouseMoveEvent(QMouseEvent* e) {
  if (retired_ || !pressing_) return;
  const QPoint d = e->globalPosition().toPoint() - startCursor_;
  if (!dragging_) {
    // A move of (5, 5) has a squared distance of 50, above 36, and is a drag by distance; by
    // either axis it is not, as neither 5 exceeds 6.
    const bool beyond = rules_.drag == OverlayGestureRules::Drag::kDistance
                            ? d.x() * d.x() + d.y() * d.y() > kOverlayDragThreshold * kOverlayDragThreshold
                            : std::abs(d.x()) > kOverlayDragThreshold || std::abs(d.y()) > kOverlayDragThreshold;
    if (!beyond) return;
    dragging_ = true;
    longPressTimer_->stop();
  }
  move(startWindow_ + d);
}

void OverlayButtonWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (retired_) return;
  if (e->button() == Qt::RightButton) {
    onRightClick();
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  longPressTimer_->stop();
  // After a long press or a double click the button is no longer ours.
  if (!pressing_) return;
  pressing_ = false;
  // Both flags are cleared before the hook, so a hook that retires the window or lets other events
  // in finds no press still open.
  if (std::exchange(dragging_, false)) {
    onDragged();
  } else {
    onTap();
  }
}

void OverlayButtonWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (retired_) return;
  if (!rules_.doubleClicks || e->button() != Qt::LeftButton) {
    // Qt delivers the second press of a quick pair as a double click only, so without this the
    // second of two fast taps would be lost.
    mousePressEvent(e);
    return;
  }
  longPressTimer_->stop();
  pressing_ = false;
  dragging_ = false;
  onDoubleClick();
}

void OverlayButtonWindow::enterEvent(QEnterEvent*) {
  if (!retired_) onHoverEnter();
}

void OverlayButtonWindow::leaveEvent(QEvent*) {
  if (!retired_) onHoverLeave();
}

void OverlayButtonWindow::onLongPressTimer() {
  // A timer callback does not pass through `event`, so it needs its own mark.
  Busy busy(*this);
  if (retired_ || !pressing_ || dragging_) return;
  // Gives up the press, so the release that follows does not report a tap as well.
  pressing_ = false;
  onLongPress();
}

void OverlayWindowDeleter::operator()(OverlayButtonWindow* w) const {
  if (w == nullptr) return;
  // Comes before `hide`, so that a leave event caused by hiding is not reported.
  w->retire();
  w->hide();
  if (w->busy()) {
    w->deleteLater();
  } else {
    delete w;
  }
}

}  // namespace ql::host
