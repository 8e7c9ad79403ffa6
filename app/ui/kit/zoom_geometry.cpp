#include "app/ui/kit/zoom_geometry.h"

#include <algorithm>
#include <cmath>

namespace ql {

PhotoFit photoFitFromName(std::string_view name) {
  if (name == "auto") return PhotoFit::automatic;
  if (name == "width") return PhotoFit::width;
  if (name == "height") return PhotoFit::height;
  return PhotoFit::fit;
}

std::string_view photoFitName(PhotoFit fit) {
  switch (fit) {
    case PhotoFit::automatic:
      return "auto";
    case PhotoFit::width:
      return "width";
    case PhotoFit::height:
      return "height";
    case PhotoFit::fit:
      break;
  }
  return "fit";
}

double largestScale(const QTransform& m) {
  const double sx = std::hypot(m.m11(), m.m12());
  const double sy = std::hypot(m.m21(), m.m22());
  return std::max(sx, sy);
}

QTransform zoomAt(const QTransform& m, QPointF point, double factor) {
  const double s = largestScale(m);
  const double target = s * factor;
  if (target < kMinZoom) return QTransform();
  if (target > kMaxZoom) {
    factor = kMaxZoom / s;
    if (factor <= 1.0000001) return m;
  }
  // Applied after `m`, in view coordinates: the content under the pointer
  // stays under it however far the view is already zoomed and panned.
  QTransform about;
  about.translate(point.x(), point.y());
  about.scale(factor, factor);
  about.translate(-point.x(), -point.y());
  return m * about;
}

namespace {

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

double fitScale(QSizeF image, QSizeF box, PhotoFit fit) {
  const double a = box.width() / image.width();
  const double b = box.height() / image.height();
  const double c = std::min(a, b);
  const double d = std::max(a, b);
  const double contain = c > 1 ? 1 : c;
  switch (fit) {
    case PhotoFit::width:
      return a;
    case PhotoFit::height:
      return b;
    case PhotoFit::automatic:
      return (c > 0 && d / c >= 1.3) ? d : contain;
    case PhotoFit::fit:
      break;
  }
  return contain;
}

std::optional<PhotoLayout> photoLayout(QSizeF image, QSizeF box, PhotoFit fit) {
  if (!usable(box.width()) || !usable(box.height()) || !usable(image.width()) || !usable(image.height())) {
    return std::nullopt;
  }
  PhotoLayout out;
  out.scale = fitScale(image, box, fit);
  out.size = QSizeF(image.width() * out.scale, image.height() * out.scale);
  out.fits = out.size.width() <= box.width() + 0.5 && out.size.height() <= box.height() + 0.5;
  return out;
}

}  // namespace ql
