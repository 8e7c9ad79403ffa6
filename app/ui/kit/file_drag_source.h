#pragma once

// Lets the user drag local files and folders out of the application into
// another program (a file manager, a mail client, an editor). Wrap an
// entry's view in it and give it the entry's path(s); a press on it (or on
// anything inside it) followed by a move past the system's drag distance
// starts the drag. What leaves is the real files' addresses as
// text/uri-list, a folder as its own address, and only as a copy: the
// application never lets a receiver delete its files. The child keeps its
// taps, presses and menus; a short press is never a drag.
//
//   import Quillon.Ui
//   FileDragSource {
//       width: GridView.view.cellWidth; height: GridView.view.cellHeight
//       paths: [model.path]                       // one entry, or the selection
//       dragEnabled: !page.viewModel.selectionMode
//       Tile { anchors.fill: parent }             // the entry's own view
//   }
//
// A GridView or ListView around it steals a mouse move it can scroll by:
// such a view sets `interactive: false` (the wheel still scrolls) so that
// a move on a tile drags the file rather than the list, or its child keeps
// a real mouse's press from the view (preventStealing) so touch still scrolls.

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QMimeData;

namespace ql {

class FileDragSource : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // Absolute local paths of the entries the drag carries, in order.
  Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
  // Off: the wrapper only shows its child (the browsers in selection mode).
  Q_PROPERTY(bool dragEnabled READ dragEnabled WRITE setDragEnabled NOTIFY dragEnabledChanged)
  // True while a drag from this item is in progress.
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

 public:
  explicit FileDragSource(QQuickItem* parent = nullptr);

  QStringList paths() const { return paths_; }
  void setPaths(const QStringList& paths);
  bool dragEnabled() const { return dragEnabled_; }
  void setDragEnabled(bool on);
  bool dragging() const { return dragging_; }

  // The addresses a drag of `paths` offers: the "file" URI of each absolute
  // path that names an existing file or folder (links followed), in order;
  // anything else is left out.
  static QList<QUrl> offeredUrls(const QStringList& paths);
  // The drag's data for `paths` (text/uri-list only), or null when none of
  // them can be offered. The caller owns it.
  static QMimeData* dragData(const QStringList& paths);

  // Starts a drag of `paths` now (while a mouse button is held) and returns
  // when it ended: true when a receiver took a copy. False at once when the
  // drag is off, nothing can be offered or another drag is in progress.
  Q_INVOKABLE bool startDrag();

 signals:
  void pathsChanged();
  void dragEnabledChanged();
  void draggingChanged();
  // A drag ended; `copied` when a receiver took the files.
  void dragFinished(bool copied);

 protected:
  bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

 private:
  // Follows one event of the left button; true when it started a drag.
  bool track(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF scenePos);

  QStringList paths_;
  bool dragEnabled_ = true;
  bool dragging_ = false;
  bool armed_ = false;
  QPointF pressedAt_;
};

}  // namespace ql
