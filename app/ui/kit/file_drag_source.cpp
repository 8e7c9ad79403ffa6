#include "app/ui/kit/file_drag_source.h"

#include <QCoreApplication>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QStyleHints>

namespace ql {

namespace {

// One drag at a time in the whole program: a new one never joins a drag in
// progress.
bool dragInProgress = false;

// The drag's source object. Qt owns a started drag and keeps it, with its
// data, after exec() returned until the receiver has read the data (X11
// answers the receiver's request later): its source must outlive the item,
// which may go with the listing while the receiver is still reading.
QObject* dragOrigin() {
  static QPointer<QObject> origin;
  if (!origin) {
    origin = new QObject(QCoreApplication::instance());
    origin->setObjectName(QStringLiteral("fileDragOrigin"));
  }
  return origin;
}

}  // namespace

FileDragSource::FileDragSource(QQuickItem* parent) : QQuickItem(parent) {
  setFiltersChildMouseEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void FileDragSource::setPaths(const QStringList& paths) {
  if (paths == paths_) return;
  paths_ = paths;
  emit pathsChanged();
}

void FileDragSource::setDragEnabled(bool on) {
  if (on == dragEnabled_) return;
  dragEnabled_ = on;
  if (!on) armed_ = false;
  emit dragEnabledChanged();
}

void FileDragSource::setFetchesPaths(bool on) {
  if (on == fetchesPaths_) return;
  fetchesPaths_ = on;
  emit fetchesPathsChanged();
}

void FileDragSource::setWaiting(bool on) {
  if (on == waiting_) return;
  waiting_ = on;
  emit waitingChanged();
}

void FileDragSource::offer(const QStringList& paths) {
  if (!waiting_) return;
  setWaiting(false);
  setPaths(paths);
  if (paths.isEmpty() || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    if (window() && window()->mouseGrabberItem() == this) ungrabMouse();
    return;
  }
  // From the event loop, as a drag the gesture starts directly.
  QMetaObject::invokeMethod(this, &FileDragSource::startDrag, Qt::QueuedConnection);
}

QList<QUrl> FileDragSource::offeredUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !(info.isFile() || info.isDir())) continue;
    urls << QUrl::fromLocalFile(path);
  }
  return urls;
}

QMimeData* FileDragSource::dragData(const QStringList& paths) {
  const QList<QUrl> urls = offeredUrls(paths);
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

bool FileDragSource::startDrag() {
  armed_ = false;
  if (!dragEnabled_ || dragInProgress) return false;
  QMimeData* data = dragData(paths_);
  if (data == nullptr) return false;
  auto* drag = new QDrag(dragOrigin());
  drag->setMimeData(data);
  dragInProgress = true;
  dragging_ = true;
  emit draggingChanged();
  // The drag runs its own event loop until the button is let go; the item
  // may be gone by then (the listing changed under it).
  QPointer<FileDragSource> self(this);
  const Qt::DropAction done = drag->exec(Qt::CopyAction, Qt::CopyAction);
  dragInProgress = false;
  if (!self) return done == Qt::CopyAction;
  self->releaseHeld();
  if (self->window() && self->window()->mouseGrabberItem() == self) self->ungrabMouse();
  dragging_ = false;
  emit draggingChanged();
  emit dragFinished(done == Qt::CopyAction);
  return done == Qt::CopyAction;
}

bool FileDragSource::track(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF scenePos) {
  switch (type) {
    case QEvent::MouseButtonPress:
      armed_ = dragEnabled_ && button == Qt::LeftButton;
      pressedAt_ = scenePos;
      return false;
    case QEvent::MouseMove:
      if (!armed_ || !(buttons & Qt::LeftButton)) return false;
      if (QLineF(pressedAt_, scenePos).length() < QGuiApplication::styleHints()->startDragDistance()) return false;
      armed_ = false;
      // The drag takes the pointer from the child, which then drops its
      // press (no click, no long press once the drag's own loop ends).
      if (window()) grabMouse();
      if (fetchesPaths_) {
        // The pointer stays held here until the paths come (offer) or the
        // button is let go.
        setWaiting(true);
        emit pathsWanted();
        return true;
      }
      // Started from the event loop, not inside this event's delivery.
      QMetaObject::invokeMethod(this, &FileDragSource::startDrag, Qt::QueuedConnection);
      return true;
    case QEvent::MouseButtonRelease:
      armed_ = false;
      if (waiting_) {
        // Let go before the paths came: no drag.
        setWaiting(false);
        if (window() && window()->mouseGrabberItem() == this) ungrabMouse();
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool FileDragSource::childMouseEventFilter(QQuickItem* item, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (event->type() == QEvent::MouseButtonPress && dragEnabled_ && mouse->button() == Qt::LeftButton &&
          mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse) {
        if (held_) held_->setKeepMouseGrab(false);
        held_ = item;
        item->setKeepMouseGrab(true);
      } else if (event->type() == QEvent::MouseButtonRelease) {
        releaseHeld();
      }
      return track(event->type(), mouse->button(), mouse->buttons(), mouse->scenePosition());
    }
    default:
      return false;
  }
}

void FileDragSource::mousePressEvent(QMouseEvent* event) {
  if (!dragEnabled_) {
    event->ignore();
    return;
  }
  track(QEvent::MouseButtonPress, event->button(), event->buttons(), event->scenePosition());
  event->accept();
}

void FileDragSource::mouseMoveEvent(QMouseEvent* event) {
  track(QEvent::MouseMove, event->button(), event->buttons(), event->scenePosition());
}

void FileDragSource::releaseHeld() {
  if (held_) held_->setKeepMouseGrab(false);
  held_ = nullptr;
}

void FileDragSource::mouseReleaseEvent(QMouseEvent* event) {
  releaseHeld();
  track(QEvent::MouseButtonRelease, event->button(), event->buttons(), event->scenePosition());
}

void FileDragSource::mouseUngrabEvent() {
  armed_ = false;
  releaseHeld();
  setWaiting(false);
}

}  // namespace ql
