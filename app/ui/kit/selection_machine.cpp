#include "app/ui/kit/selection_machine.h"

#include <QLineF>
#include <qnamespace.h>

#include <algorithm>

namespace ql {

std::vector<SelectionMenuItem> selectionMenuItems(int count, bool singleIsFolder) {
  std::vector<SelectionMenuItem> items{{"miscCopy", "copy"}, {"fbMoveTo", "move"}};
  if (count == 1) items.push_back({"premiumRename", "rename"});
  if (count == 1 && singleIsFolder) items.push_back({"fsLinkShareFolder", "link"});
  items.push_back({"fbShare", "share"});
  items.push_back({"commonDelete", "delete"});
  return items;
}

QRectF SelectionMachine::bandRect() const {
  if (!bandStart_ || !bandEnd_) return {};
  return QRectF(*bandStart_, *bandEnd_).normalized();
}

void SelectionMachine::setTileRect(int index, const QRectF& rect) {
  for (auto& [i, r] : tiles_) {
    if (i == index) {
      r = rect;
      return;
    }
  }
  tiles_.emplace_back(index, rect);
}

void SelectionMachine::removeTile(int index) {
  std::erase_if(tiles_, [index](const auto& t) { return t.first == index; });
}

int SelectionMachine::hitTestIndex(const QPointF& p) const {
  for (const auto& [i, r] : tiles_) {
    // QRectF::contains counts the far edges in; a point on a shared edge
    // belongs to the tile that starts there.
    if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom()) return i;
  }
  return -1;
}

void SelectionMachine::toggleSelect(const QString& path) {
  if (!selected_.removeOne(path)) selected_.append(path);
  if (selected_.isEmpty()) mode_ = false;
}

void SelectionMachine::clearSelection() {
  selected_.clear();
  mode_ = false;
  paint_.reset();
}

void SelectionMachine::select(const QString& path) {
  applyPaint(path, true);
  mode_ = true;
}

void SelectionMachine::retainOnly(const QStringList& listed) {
  selected_.removeIf([&listed](const QString& p) { return !listed.contains(p); });
}

void SelectionMachine::applyPaint(const QString& path, bool select) {
  if (select) {
    if (!selected_.contains(path)) selected_.append(path);
  } else {
    selected_.removeOne(path);
  }
}

SelectionAction SelectionMachine::onEntryTap(const QString& path, bool command) {
  if (mode_) {
    toggleSelect(path);
    return SelectionAction::None;
  }
  return command ? SelectionAction::OpenInSystem : SelectionAction::OpenEntry;
}

void SelectionMachine::onLongPressStart(const QPointF& p) {
  const int index = hitTestIndex(p);
  if (index < 0) return;
  const QString path = pathAt_(index);
  if (path.isEmpty()) return;  // the listing shrank since the tile was built
  pressStart_ = p;
  pressOnSelected_ = mode_ && isSelected(path);
  if (pressOnSelected_) {
    // Might still be the menu: nothing changes until the press travels.
    paint_ = false;
    return;
  }
  mode_ = true;
  paint_ = !isSelected(path);
  applyPaint(path, *paint_);
}

void SelectionMachine::onLongPressMove(const QPointF& p) {
  if (!paint_) return;
  if (pressStart_) {
    if (QLineF(*pressStart_, p).length() < kPaintThreshold) return;
    pressStart_.reset();
    pressOnSelected_ = false;
  }
  const int index = hitTestIndex(p);
  if (index < 0) return;
  const QString path = pathAt_(index);
  if (path.isEmpty()) return;
  if (isSelected(path) != *paint_) applyPaint(path, *paint_);
}

SelectionAction SelectionMachine::onLongPressEnd() {
  const bool menu = pressOnSelected_ && pressStart_.has_value();
  if (menu) menuPoint_ = *pressStart_;
  paint_.reset();
  pressStart_.reset();
  pressOnSelected_ = false;
  if (selected_.isEmpty()) mode_ = false;
  return menu ? SelectionAction::ShowMenu : SelectionAction::None;
}

bool SelectionMachine::onBandStart(const QPointF& p, bool mouse) {
  if (!mouse || hitTestIndex(p) >= 0) return false;
  bandStart_ = p;
  bandEnd_ = p;
  selected_.clear();
  mode_ = true;
  return true;
}

bool SelectionMachine::onBandUpdate(const QPointF& p) {
  if (!bandStart_) return false;
  bandEnd_ = p;
  const QRectF band = bandRect();
  selected_.clear();
  for (const auto& [i, r] : tiles_) {
    // Strict overlap: a band that only touches an edge takes nothing.
    const bool overlaps =
        r.right() > band.left() && band.right() > r.left() && r.bottom() > band.top() && band.bottom() > r.top();
    if (!overlaps) continue;
    const QString path = pathAt_(i);
    if (!path.isEmpty() && !selected_.contains(path)) selected_.append(path);
  }
  return true;
}

bool SelectionMachine::onBandEnd() {
  if (!bandStart_) return false;
  bandStart_.reset();
  bandEnd_.reset();
  if (selected_.isEmpty()) mode_ = false;
  return true;
}

std::optional<SelectionKey> SelectionKey::fromPress(int key, int modifiers, bool autoRepeat) {
  if (autoRepeat) return std::nullopt;
  return SelectionKey{key, (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0};
}

SelectionAction SelectionMachine::onKey(const SelectionKey& key) const {
  const bool any = !selected_.isEmpty();
  if ((key.key == Qt::Key_Delete || key.key == Qt::Key_F8) && any) return SelectionAction::DeleteSelected;
  if (key.command && key.key == Qt::Key_V) return SelectionAction::Paste;
  if (key.command && key.key == Qt::Key_C && any) return SelectionAction::CopyToClipboard;
  return SelectionAction::None;
}

}  // namespace ql
