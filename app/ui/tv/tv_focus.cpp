#include "app/ui/tv/tv_focus.h"

#include "app/ui/tv/tv_keyboard_model.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ql {
namespace {

// The gap between [a0, a1] and [b0, b1]; 0 when they overlap.
double gapBetween(double a0, double a1, double b0, double b1) { return std::max({0.0, b0 - a1, a0 - b1}); }

bool liesTowards(const QRectF& from, const QRectF& c, FocusDirection d) {
  const QPointF centre = from.center();
  switch (d) {
    case FocusDirection::down:
      return c.top() >= centre.y() && c.center().y() > centre.y();
    case FocusDirection::up:
      return c.bottom() <= centre.y() && c.center().y() < centre.y();
    case FocusDirection::right:
      return c.left() >= centre.x() && c.center().x() > centre.x();
    case FocusDirection::left:
      return c.right() <= centre.x() && c.center().x() < centre.x();
  }
  return false;
}

void collect(QQuickItem* item, QQuickItem* from, std::vector<QQuickItem*>& out) {
  if (!item->isVisible() || !item->isEnabled()) return;
  if (item != from && item->activeFocusOnTab() && item->width() > 0 && item->height() > 0) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, from, out);
}

// The item's own box (a text input's boundingRect is its text's).
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

std::optional<FocusDirection> directionOf(int key) {
  switch (key) {
    case Qt::Key_Up:
      return FocusDirection::up;
    case Qt::Key_Down:
      return FocusDirection::down;
    case Qt::Key_Left:
      return FocusDirection::left;
    case Qt::Key_Right:
      return FocusDirection::right;
    default:
      return std::nullopt;
  }
}

}  // namespace

int nearestInDirection(const QRectF& from, const std::vector<QRectF>& candidates, FocusDirection direction) {
  const bool vertical = direction == FocusDirection::up || direction == FocusDirection::down;
  int best = -1;
  bool bestInBand = false;
  double bestScore = std::numeric_limits<double>::max();
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
    const QRectF& c = candidates[static_cast<std::size_t>(i)];
    if (!liesTowards(from, c, direction)) continue;
    const bool inBand = vertical ? gapBetween(from.left(), from.right(), c.left(), c.right()) == 0
                                 : gapBetween(from.top(), from.bottom(), c.top(), c.bottom()) == 0;
    // The distance along the move counts much more than the offset across
    // it, so a control a few pixels nearer but far aside loses.
    const double major = vertical ? gapBetween(from.top(), from.bottom(), c.top(), c.bottom())
                                  : gapBetween(from.left(), from.right(), c.left(), c.right());
    const double minor =
        vertical ? std::abs(c.center().x() - from.center().x()) : std::abs(c.center().y() - from.center().y());
    const double score = 13 * major * major + minor * minor;
    if (best < 0 || (inBand && !bestInBand) || (inBand == bestInBand && score < bestScore)) {
      best = i;
      bestInBand = inBand;
      bestScore = score;
    }
  }
  return best;
}

QQuickItem* nextFocusInDirection(QQuickItem* from, FocusDirection direction, QQuickItem* within) {
  if (from == nullptr || from->window() == nullptr) return nullptr;
  std::vector<QQuickItem*> items;
  collect(from->window()->contentItem(), from, items);
  // A control's own parts (a text field's inner editor) are no target.
  std::erase_if(items, [from, within](QQuickItem* item) {
    return from->isAncestorOf(item) || item->isAncestorOf(from) || (within != nullptr && !within->isAncestorOf(item));
  });
  std::vector<QRectF> rects;
  rects.reserve(items.size());
  for (QQuickItem* item : items) rects.push_back(sceneRect(item));
  const int at = nearestInDirection(sceneRect(from), rects, direction);
  return at < 0 ? nullptr : items[static_cast<std::size_t>(at)];
}

bool TvFocus::arrowFocusNav(QQuickItem* item, int key) {
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  move(item, key);
  return true;
}

bool TvFocus::move(QQuickItem* item, int key) { return moveWithin(item, key, nullptr); }

bool TvFocus::moveWithin(QQuickItem* item, int key, QQuickItem* within) {
  const std::optional<FocusDirection> direction = directionOf(key);
  if (!direction) return false;
  QQuickItem* next = nextFocusInDirection(item, *direction, within);
  if (next == nullptr) return false;
  next->forceActiveFocus(Qt::TabFocusReason);
  return true;
}

}  // namespace ql
