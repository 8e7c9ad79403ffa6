/*
 * Converts the window's rectangle and maximised flag to a fixed 18-byte value and back, and picks
 * the rectangle to open at. Loading decodes the stored bytes and hands the result, or nothing, to
 * the placement step, so a missing or malformed value ends in the default rectangle. Screens are
 * consulted on load alone; saving just encodes and writes.
 */
#include "host/application/window_placement.h"

#include "host/application/little_endian.h"

#include <algorithm>
#include <cstdint>

namespace ql::host {
namespace {

constexpr char kVersion = 1;
// 1 version byte + 4 × 4 rectangle bytes + 1 flags byte; the decoder's fixed offsets depend on
// this order.
constexpr int kEncodedSize = 18;
// The band a user grabs to move the window, and how much of it must show.
constexpr int kTitleStrip = 32;
constexpr int kMinVisibleWidth = 100;
constexpr int kMinVisibleHeight = 16;

bool titleStripShows(const QRect& window, const std::vector<QRect>& screens) {
  const QRect strip(window.x(), window.y(), window.width(), kTitleStrip);
  const int needWidth = std::min(kMinVisibleWidth, window.width());
  // One screen must show enough by itself; parts on two screens are not added up. At x = -1200 and
  // width 1280, a screen starting at 0 shows 80 of the 100 needed.
  return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) {
    const QRect seen = s.intersected(strip);
    return seen.width() >= needWidth && seen.height() >= kMinVisibleHeight;
  });
}

}  // namespace

QByteArray EncodeWindowPlacement(const WindowPlacement& p) {
  QByteArray out;
  out.append(kVersion);
  putLe32(out, p.rect.x());
  putLe32(out, p.rect.y());
  putLe32(out, p.rect.width());
  putLe32(out, p.rect.height());
  out.append(static_cast<char>(p.maximised ? 1 : 0));
  return out;
}

std::optional<WindowPlacement> DecodeWindowPlacement(const QByteArray& value) {
  // The size test comes first, so every index below is in range.
  if (value.size() != kEncodedSize || value[0] != kVersion) return std::nullopt;
  WindowPlacement p;
  p.rect = QRect(getLe32(value, 1), getLe32(value, 5), getLe32(value, 9), getLe32(value, 13));
  p.maximised = (value[17] & 1) != 0;
  if (p.rect.width() <= 0 || p.rect.height() <= 0) return std::nullopt;
  return p;
}

WindowPlacement PlaceMainWindow(const std::optional<WindowPlacement>& saved, const ScreenLayout& screens) {
  if (!saved) return WindowPlacement{kDefaultWindowRect, false};
  WindowPlacement out = *saved;
  // Grown before the visibility test, which depends on the final width; the top-left corner stays.
  out.rect.setSize(out.rect.size().expandedTo(kMinWindowSize));
  if (titleStripShows(out.rect, screens.screens)) return out;
  const QRect& work = screens.primaryWorkArea;
  if (work.isEmpty()) return WindowPlacement{kDefaultWindowRect, saved->maximised};
  // The work area wins over the minimum size: 1280×720 on a 1024×300 area becomes 1024×300.
  const QSize size = out.rect.size().boundedTo(work.size());
  out.rect = QRect(QPoint(0, 0), size);
  out.rect.moveCenter(work.center());
  return out;
}

WindowPlacement LoadWindowPlacement(HostSettings* settings, const ScreenLayout& screens) {
  std::optional<WindowPlacement> saved;
  if (settings != nullptr) {
    if (auto value = settings->readBytes(kWindowSection, kWindowPlacementName)) saved = DecodeWindowPlacement(*value);
  }
  return PlaceMainWindow(saved, screens);
}

void SaveWindowPlacement(HostSettings* settings, const WindowPlacement& p) {
  if (settings == nullptr) return;
  (void)settings->writeBytes(kWindowSection, kWindowPlacementName, EncodeWindowPlacement(p));
}

}  // namespace ql::host
