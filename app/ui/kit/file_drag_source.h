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
// A file that is not on the disk yet (a remote browser's row) sets
// `fetchesPaths`: a drag gesture then asks for the paths (`pathsWanted`)
// and holds the pointer; `offer` with the fetched paths starts the drag
// while the button is still down, and nothing happens once it was let go.
//
//   FileDragSource {
//       fetchesPaths: true
//       onPathsWanted: viewModel.prepareDrag(model.href)  // answers later
//       Connections {
//           target: viewModel
//           function onDragFileReady(href, path) { if (href === model.href) source.offer([path]) }
//       }
//   }
//
// A GridView or ListView around it would steal a mouse move it can scroll
// by: the child a real mouse presses keeps the press while the drag is on
// (keepMouseGrab), so a move on a tile drags the file rather than the list;
// the wheel still scrolls, and touch still scrolls.

#include <QList>
#include <QPointF>
#include <QPointer>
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
  // The paths come only when a drag starts (`pathsWanted`, then `offer`).
  Q_PROPERTY(bool fetchesPaths READ fetchesPaths WRITE setFetchesPaths NOTIFY fetchesPathsChanged)
  // True from `pathsWanted` until `offer` or the button's release.
  Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)

 public:
  explicit FileDragSource(QQuickItem* parent = nullptr);

  QStringList paths() const { return paths_; }
  void setPaths(const QStringList& paths);
  bool dragEnabled() const { return dragEnabled_; }
  void setDragEnabled(bool on);
  bool dragging() const { return dragging_; }
  bool fetchesPaths() const { return fetchesPaths_; }
  void setFetchesPaths(bool on);
  bool waiting() const { return waiting_; }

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
  // The answer to `pathsWanted`: takes `paths` and starts the drag when
  // the button is still held; an empty list (nothing could be fetched)
  // lets the pointer go. Ignored when no drag is waiting.
  Q_INVOKABLE void offer(const QStringList& paths);

 signals:
  void pathsChanged();
  void dragEnabledChanged();
  void draggingChanged();
  void fetchesPathsChanged();
  void waitingChanged();
  // A drag gesture began on an item with `fetchesPaths`: answer with offer.
  void pathsWanted();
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
  void setWaiting(bool on);
  void releaseHeld();

  QStringList paths_;
  bool dragEnabled_ = true;
  bool dragging_ = false;
  bool fetchesPaths_ = false;
  bool waiting_ = false;
  bool armed_ = false;
  QPointF pressedAt_;
  // The child a real mouse pressed, kept from the surrounding view.
  QPointer<QQuickItem> held_;
};

}  // namespace ql
