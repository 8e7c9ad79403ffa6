/*
 * Decides where a family's floating buttons stand and stores the places users chose. Saved places
 * are read as 8-byte values and handed, in button order, to the column routine together with the
 * current screens. That routine keeps a usable place, moves one that lies off screen, and gives a
 * button without one its slot in the column.
 */
#include "host/overlays/overlay_placement.h"

#include "host/application/little_endian.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>

namespace ql::host {
namespace {

std::string valueName(std::string_view prefix, const std::string& clientId) { return std::string(prefix) + clientId; }

}  // namespace

ScreenLayout ScreenLayout::current() {
  ScreenLayout out;
  // The work area leaves out task bars and docks, while the list below holds whole screens.
  // Without a primary screen the area stays an empty rectangle.
  if (const QScreen* primary = QGuiApplication::primaryScreen()) out.primaryWorkArea = primary->availableGeometry();
  for (const QScreen* s : QGuiApplication::screens()) out.screens.push_back(s->geometry());
  return out;
}

QByteArray EncodeOverlayPosition(QPoint topLeft) {
  QByteArray out;
  putLe32(out, topLeft.x());
  putLe32(out, topLeft.y());
  return out;
}

std::optional<QPoint> DecodeOverlayPosition(const QByteArray& value) {
  // The length check also keeps both reads below inside the value.
  if (value.size() != 8) return std::nullopt;
  return QPoint(getLe32(value, 0), getLe32(value, 4));
}

std::optional<QPoint> LoadOverlayPosition(HostSettings* settings, std::string_view prefix,
                                          const std::string& clientId) {
  if (settings == nullptr) return std::nullopt;
  const auto value = settings->readBytes(kOverlayPositionsSection, valueName(prefix, clientId));
  if (!value) return std::nullopt;
  return DecodeOverlayPosition(*value);
}

void SaveOverlayPosition(HostSettings* settings, std::string_view prefix, const std::string& clientId, QPoint topLeft) {
  if (settings == nullptr) return;
  settings->writeBytes(kOverlayPositionsSection, valueName(prefix, clientId), EncodeOverlayPosition(topLeft));
}

OverlayColumn OverlayColumn::of(const OverlayMetrics& m, int columnBottom) {
  // Each length is converted to screen units by itself, so the placing below adds and subtracts
  // whole numbers only.
  return OverlayColumn{m.toScreen(m.buttonSize), m.toScreen(m.edgeMargin), m.toScreen(columnBottom),
                       m.toScreen(m.buttonGap)};
}

std::vector<QPoint> PlaceOverlayColumn(const std::vector<std::optional<QPoint>>& saved, const ScreenLayout& screens,
                                       const OverlayColumn& column) {
  const QRect& work = screens.primaryWorkArea;
  // Right and bottom as the first pixel past the area.
  const int right = work.x() + work.width();
  const int bottom = work.y() + work.height();
  const int columnX = right - column.edgeMargin - column.size;
  // In a work area of 1920 × 1040 at the origin, the default column has x = 1920 - 24 - 52 = 1844,
  // a first y of 1040 - 120 - 52 = 868 and a second of 806.
  int nextY = bottom - column.bottom - column.size;
  std::vector<QPoint> out;
  out.reserve(saved.size());
  for (const auto& place : saved) {
    if (place) {
      const QRect square(*place, QSize(column.size, column.size));
      // Touching a screen by a single pixel is enough, so a button dragged partly over an edge
      // stays there.
      const bool onScreen = std::any_of(screens.screens.begin(), screens.screens.end(),
                                        [&](const QRect& s) { return s.intersects(square); });
      if (onScreen) {
        out.push_back(*place);
      } else {
        // The right and bottom limits are applied last, so they win when the area is smaller than
        // the button.
        out.emplace_back(std::min(std::max(place->x(), work.x()), right - column.size),
                         std::min(std::max(place->y(), work.y()), bottom - column.size));
      }
    } else {
      out.emplace_back(columnX, nextY);
    }
    // Moving on for saved places too keeps each button's slot tied to its index, whether or not
    // those before it were dragged.
    nextY -= column.size + column.gap;
  }
  return out;
}

}  // namespace ql::host
