#pragma once
// Pointer input for floating button windows without a display: mouse events
// sent straight to the window, at screen positions.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ql::host::test {

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global),
                type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Presses in the middle of the window, moves the pointer by (dx, dy) (when
// not zero) and, with `release`, lets go.
inline void pressAndMove(QWidget* w, int dx, int dy, bool release = true) {
  const QPoint start = w->geometry().center();
  sendMouse(w, QEvent::MouseButtonPress, start);
  if (dx != 0 || dy != 0) sendMouse(w, QEvent::MouseMove, start + QPoint(dx, dy));
  if (release) sendMouse(w, QEvent::MouseButtonRelease, start + QPoint(dx, dy));
}

}  // namespace ql::host::test
