#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ql {

// How far a long press has to travel before it paints across entries:
// below this the press may still become the selection's menu.
inline constexpr double kPaintThreshold = 24.0;

// What a gesture or key asks the screen to do; the machine itself only
// keeps the selection.
enum class SelectionAction {
  None,
  OpenEntry,        // a plain tap outside selection mode
  OpenInSystem,     // Ctrl/Meta-tap outside selection mode
  ShowMenu,         // long press released on a selected entry, unmoved
  DeleteSelected,   // Delete or F8 with a selection
  Paste,            // Command+V
  CopyToClipboard,  // Command+C with a selection
};

// A key as the machine sees it: only presses that are not repeats are
// given (the caller drops releases and repeats).
struct SelectionKey {
  int key = 0;           // a Qt::Key
  bool command = false;  // Control or Meta held

  // A view's key press (a Qt::Key, its Qt::KeyboardModifiers): none for a
  // repeat, which the machine never takes.
  static std::optional<SelectionKey> fromPress(int key, int modifiers, bool autoRepeat);
};

// One item of the selection's action menu: the catalogue key of its label
// and the value `onSelectedAction` is given.
struct SelectionMenuItem {
  const char* textKey;
  const char* value;
};

// The items offered for a selection of `count` entries, `singleIsFolder`
// when exactly one is selected and it is a folder.
std::vector<SelectionMenuItem> selectionMenuItems(int count, bool singleIsFolder);

// The folder browser's (and the WebDAV screens') selection: taps, the long
// press that selects and then paints across entries, the mouse band over
// empty space and the keys. The screen reports positions in one coordinate
// space (screen points) and the rectangles of the tiles it has built; the
// listing is asked through `pathAt` (empty past its end).
class SelectionMachine {
 public:
  using PathAt = std::function<QString(int index)>;
  explicit SelectionMachine(PathAt pathAt) : pathAt_(std::move(pathAt)) {}

  bool selectionMode() const { return mode_; }
  const QStringList& selected() const { return selected_; }
  bool isSelected(const QString& path) const { return selected_.contains(path); }
  bool bandActive() const { return bandStart_.has_value(); }
  // The band's rectangle while it is drawn (empty otherwise).
  QRectF bandRect() const;
  bool painting() const { return paint_.has_value(); }

  // ---- Tile geometry (only built tiles are known) ----
  void setTileRect(int index, const QRectF& rect);
  void removeTile(int index);
  void clearTiles() { tiles_.clear(); }
  // The first tile (in the order they were registered) holding `p`; left
  // and top edges inside, right and bottom outside. -1 for none.
  int hitTestIndex(const QPointF& p) const;

  // ---- Plain changes ----
  void toggleSelect(const QString& path);
  void clearSelection();
  // Adds `path` and turns selection mode on (a selection begun from a menu).
  void select(const QString& path);
  // Keeps only the paths still listed (a silent reload).
  void retainOnly(const QStringList& listed);

  // ---- Gestures ----
  // A tap on an entry: toggles in selection mode, otherwise asks to open
  // it (with the system's program when `command`).
  SelectionAction onEntryTap(const QString& path, bool command);
  void onLongPressStart(const QPointF& p);
  void onLongPressMove(const QPointF& p);
  // ShowMenu (at `menuPoint()`) when the press began on a selected entry
  // and never travelled the threshold.
  SelectionAction onLongPressEnd();
  QPointF menuPoint() const { return menuPoint_; }
  // A band starts only on empty space, and only for a mouse.
  bool onBandStart(const QPointF& p, bool mouse);
  // Both say whether a band was being drawn (the selection may have
  // changed); without one they do nothing.
  bool onBandUpdate(const QPointF& p);
  bool onBandEnd();

  // ---- Keys ----
  SelectionAction onKey(const SelectionKey& key) const;

 private:
  void applyPaint(const QString& path, bool select);

  PathAt pathAt_;
  std::vector<std::pair<int, QRectF>> tiles_;
  QStringList selected_;
  bool mode_ = false;
  std::optional<bool> paint_;
  std::optional<QPointF> pressStart_;
  bool pressOnSelected_ = false;
  QPointF menuPoint_;
  std::optional<QPointF> bandStart_;
  std::optional<QPointF> bandEnd_;
};

}  // namespace ql
