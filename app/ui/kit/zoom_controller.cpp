#include "app/ui/kit/zoom_controller.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace ql {

bool ZoomController::canPan() const {
  const QRectF r = transform_.mapRect(QRectF(QPointF(), content_));
  return r.width() > view_.width() + 0.5 || r.height() > view_.height() + 0.5;
}

int ZoomController::doubleTapInterval() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

void ZoomController::setViewWidth(double v) {
  if (v == view_.width()) return;
  view_.setWidth(v);
  emit viewChanged();
  apply(transform_);
}

void ZoomController::setViewHeight(double v) {
  if (v == view_.height()) return;
  view_.setHeight(v);
  emit viewChanged();
  apply(transform_);
}

void ZoomController::setContentWidth(double v) {
  if (v == content_.width()) return;
  content_.setWidth(v);
  emit viewChanged();
  apply(transform_);
}

void ZoomController::setContentHeight(double v) {
  if (v == content_.height()) return;
  content_.setHeight(v);
  emit viewChanged();
  apply(transform_);
}

void ZoomController::wheel(double x, double y, double deltaY) {
  zoomAt(x, y, deltaY < 0 ? kWheelZoomStep : 1.0 / kWheelZoomStep);
}

void ZoomController::zoomAt(double x, double y, double factor) { apply(ql::zoomAt(transform_, QPointF(x, y), factor)); }

void ZoomController::pinchBy(double x, double y, double factor) {
  const double s = scale();
  if (s <= 0) return;
  const double target = std::clamp(s * factor, kMinZoom, kMaxZoom);
  apply(ql::zoomAt(transform_, QPointF(x, y), target / s));
}

void ZoomController::panBy(double dx, double dy) { apply(transform_ * QTransform::fromTranslate(dx, dy)); }

void ZoomController::setSliderScale(double value) {
  const double s = scale();
  if (s <= 0) return;
  const double v = std::clamp(value, kMinZoom, kMaxZoom);
  zoomAt(view_.width() / 2, view_.height() / 2, v / s);
}

void ZoomController::reset() {
  apply(QTransform());
  reportPointers(0);
}

void ZoomController::reportPointers(int pointers) {
  const bool active = pointers >= 2;
  if (active == multiTouch_) return;
  multiTouch_ = active;
  emit multiTouchChanged(active);
}

QTransform ZoomController::clamped(QTransform m) const {
  if (content_.isEmpty() || view_.isEmpty()) return m;
  const QRectF r = m.mapRect(QRectF(QPointF(), content_));
  // Each axis: content larger than the view covers it edge to edge;
  // smaller content stays inside it.
  const auto shift = [](double start, double length, double viewLength) {
    const double lo = std::min(0.0, viewLength - length);
    const double hi = std::max(0.0, viewLength - length);
    return std::clamp(start, lo, hi) - start;
  };
  const double dx = shift(r.left(), r.width(), view_.width());
  const double dy = shift(r.top(), r.height(), view_.height());
  if (dx != 0 || dy != 0) m = m * QTransform::fromTranslate(dx, dy);
  return m;
}

void ZoomController::apply(const QTransform& next) {
  const QTransform m = clamped(next);
  if (m == transform_) return;
  transform_ = m;
  emit changed();
}

}  // namespace ql
