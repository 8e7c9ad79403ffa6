#pragma once

#include <QObject>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

enum class FocusDirection { up, down, left, right };

// The candidate a focus move in `direction` goes to from `from` (all in one
// coordinate system), or -1. Only candidates lying wholly on that side of
// `from`'s centre count. Those that share a band with `from` (overlap its
// horizontal span for up and down, its vertical span for left and right)
// come first; among equals the least 13·along² + across² wins, along being
// the gap between the edges in the direction of the move and across the
// offset of the centres across it.
int nearestInDirection(const QRectF& from, const std::vector<QRectF>& candidates, FocusDirection direction);

// The nearest item of `from`'s window in `direction` that takes the focus
// from the keyboard (visible, enabled, `activeFocusOnTab`), or null. With
// `within`, only that item's descendants count.
QQuickItem* nextFocusInDirection(QQuickItem* from, FocusDirection direction, QQuickItem* within = nullptr);

// The arrow keys as a remote control needs them, for QML (the singleton
// `TvFocus` of "Quillon.Tv"):
//   TextField { Keys.onPressed: event => event.accepted = TvFocus.arrowFocusNav(this, event.key) }
// Up and Down move the focus to the nearest control above or below and
// count as handled (a text field would otherwise keep them for its caret
// and a remote could never leave it); every other key, Left and Right
// included, is not handled and goes on as usual. Key releases never reach
// Keys.onPressed.
class TvFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // Handled (true) for Up and Down, also when nothing lies that way.
  Q_INVOKABLE bool arrowFocusNav(QQuickItem* item, int key);
  // Moves the focus from `item` in a direction (Qt.Key_Up, ...); false when
  // nothing lies that way.
  Q_INVOKABLE bool move(QQuickItem* item, int key);
  // The same, to a descendant of `within` only (a move inside a page that
  // must not jump out of it).
  Q_INVOKABLE bool moveWithin(QQuickItem* item, int key, QQuickItem* within);
};

}  // namespace ql
