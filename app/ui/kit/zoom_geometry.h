#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>
#include <string_view>

namespace ql {

// How a picture is scaled into its view; stored by name ("auto", "fit",
// "width", "height").
enum class PhotoFit { automatic, fit, width, height };

// The stored name read back: any other text (an older build's "zoom", an
// empty value) reads as `fit`.
PhotoFit photoFitFromName(std::string_view name);
std::string_view photoFitName(PhotoFit fit);

// The scale bounds of every zoom view.
inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 8.0;
// One wheel step.
inline constexpr double kWheelZoomStep = 1.15;

// The largest scale along either axis of `m`.
double largestScale(const QTransform& m);

// `m` zoomed by `factor` about `point` of the view: below the lower bound
// the view goes back to the identity; past the upper bound the factor is cut
// to reach it exactly, and when nothing is left to zoom `m` stays as it is.
// The point keeps its place on screen, also when `m` already pans.
QTransform zoomAt(const QTransform& m, QPointF point, double factor);

// A picture of natural size `image` laid out in a box of `box` by `fit`:
// the size it is drawn at and whether that fits inside the box (half a unit
// of slack), which decides whether it is centred and laid out to the view
// or left at its own size to be panned. None when the box is not a usable
// size (infinite, not a number, not positive): the picture is then only
// drawn contained, without a zoom view.
struct PhotoLayout {
  double scale = 1;
  QSizeF size;
  bool fits = true;
};
std::optional<PhotoLayout> photoLayout(QSizeF image, QSizeF box, PhotoFit fit);

// The scale factor alone (`photoLayout`'s k), for a valid box and picture.
double fitScale(QSizeF image, QSizeF box, PhotoFit fit);

}  // namespace ql
