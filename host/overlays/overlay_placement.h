#pragma once
// Where floating buttons go: a family's buttons stack upward in one column
// at the right edge of the primary work area, each S + gap above the one
// before, unless the user dragged a button somewhere; those places are saved
// per kind and account (8 bytes: left x, then top y, each a little-endian
// signed 32-bit number) and pulled back into the primary work area when they
// lie off every screen. Coordinates are Qt's screen coordinates.

#include "host/application/host_settings.h"
#include "host/overlays/overlay_metrics.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::host {

struct ScreenLayout {
  QRect primaryWorkArea;
  std::vector<QRect> screens;  // every screen's whole area
  // The screens Qt knows now.
  static ScreenLayout current();
};

// The value saved for a place, and back; a value of any other length is no
// place.
QByteArray EncodeOverlayPosition(QPoint topLeft);
std::optional<QPoint> DecodeOverlayPosition(const QByteArray& value);

// The saved place of a button (value name: prefix + client identifier), or
// none; `settings` may be null.
std::optional<QPoint> LoadOverlayPosition(HostSettings* settings, std::string_view prefix, const std::string& clientId);
// Saves it; a failing store is ignored.
void SaveOverlayPosition(HostSettings* settings, std::string_view prefix, const std::string& clientId, QPoint topLeft);

// One family's column: its buttons' size, the column's distance from the
// work area's right edge and bottom, and the gap between stacked buttons, in
// screen coordinates.
struct OverlayColumn {
  int size = 52;
  int edgeMargin = 24;
  int bottom = 120;
  int gap = 10;
  // A family's column from the metrics and its bottom offset.
  static OverlayColumn of(const OverlayMetrics& m, int columnBottom);
};

// The top-left corner of each button, in order: the saved place when there
// is one (pulled into the primary work area when the button's square would
// touch no screen), otherwise the next place of the column. Every button,
// saved or not, moves the column's next place up by size + gap.
std::vector<QPoint> PlaceOverlayColumn(const std::vector<std::optional<QPoint>>& saved, const ScreenLayout& screens,
                                       const OverlayColumn& column);

}  // namespace ql::host
