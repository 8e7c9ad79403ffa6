#pragma once

#include "app/ui/kit/zoom_geometry.h"

#include <QMatrix4x4>
#include <QObject>
#include <QTransform>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The state of one ZoomableView: the transformation of its content (scale
// and pan), kept so that the content never leaves a gap at an edge it
// overflows, and the multi-touch report the view's owner follows to stop
// page swiping while two fingers zoom. The QML draws the content through
// `matrix`; every rule lives here so it is tested without a display.
class ZoomController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QMatrix4x4 matrix READ matrix NOTIFY changed)
  Q_PROPERTY(double scale READ scale NOTIFY changed)
  Q_PROPERTY(bool canPan READ canPan NOTIFY changed)
  Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewChanged)
  Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewChanged)
  Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY viewChanged)
  Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY viewChanged)
  Q_PROPERTY(bool multiTouch READ multiTouch NOTIFY multiTouchChanged)
  // The desktop's double-click time: a tap is a single one once it passed.
  Q_PROPERTY(int doubleTapInterval READ doubleTapInterval CONSTANT)

 public:
  using QObject::QObject;

  const QTransform& transform() const { return transform_; }
  QMatrix4x4 matrix() const { return QMatrix4x4(transform_); }
  double scale() const { return largestScale(transform_); }
  // Whether the content reaches past the view, so a drag pans it rather
  // than turning the page.
  bool canPan() const;

  double viewWidth() const { return view_.width(); }
  double viewHeight() const { return view_.height(); }
  double contentWidth() const { return content_.width(); }
  double contentHeight() const { return content_.height(); }
  void setViewWidth(double v);
  void setViewHeight(double v);
  void setContentWidth(double v);
  void setContentHeight(double v);

  bool multiTouch() const { return multiTouch_; }
  int doubleTapInterval() const;

  // One wheel event at (x, y) of the view: in by one step for a negative
  // vertical delta (wheel up), otherwise out by one.
  Q_INVOKABLE void wheel(double x, double y, double deltaY);
  Q_INVOKABLE void zoomAt(double x, double y, double factor);
  // A pinch step: like zoomAt, but stopped at the bounds instead of
  // springing back to the identity below the lower one.
  Q_INVOKABLE void pinchBy(double x, double y, double factor);
  Q_INVOKABLE void panBy(double dx, double dy);
  // The slider: zoom about the view's centre to scale `value` (1..8).
  Q_INVOKABLE void setSliderScale(double value);
  // Double tap: back to the identity, and no multi-touch.
  Q_INVOKABLE void reset();
  // A gesture with `pointers` pointers (0 when it ends).
  Q_INVOKABLE void reportPointers(int pointers);

 signals:
  void changed();
  void viewChanged();
  void multiTouchChanged(bool active);

 private:
  void apply(const QTransform& next);
  QTransform clamped(QTransform m) const;

  QTransform transform_;
  QSizeF view_;
  QSizeF content_;
  bool multiTouch_ = false;
};

}  // namespace ql
