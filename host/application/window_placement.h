#pragma once
// Where the main window opens: the size and place it had when it was last
// hidden or the host quit, or 1280×720 at (10, 10) on a first run. A saved
// place whose title strip (its top 32 pixels) would show too little on every
// screen (another monitor layout, a screen unplugged) is moved onto the
// primary work area, centred, its size cut to fit there. Saved in the host
// settings ([Window] "Placement", 18 bytes: a version byte 1, left, top,
// width and height as little-endian signed 32-bit numbers, a flags byte whose
// bit 0 means maximised). Coordinates are Qt's logical screen coordinates of
// the window's content (without the frame).

#include "host/application/host_settings.h"
#include "host/overlays/overlay_placement.h"

#include <QByteArray>
#include <QRect>

#include <optional>

namespace ql::host {

inline constexpr const char* kWindowSection = "Window";
inline constexpr const char* kWindowPlacementName = "Placement";
inline constexpr QRect kDefaultWindowRect{10, 10, 1280, 720};
// Smaller saved sizes are grown to this: a window that small is a mistake.
inline constexpr QSize kMinWindowSize{360, 320};

struct WindowPlacement {
  QRect rect;
  bool maximised = false;
  bool operator==(const WindowPlacement&) const = default;
};

QByteArray EncodeWindowPlacement(const WindowPlacement& p);
// None for a value of another length or version, or an empty size.
std::optional<WindowPlacement> DecodeWindowPlacement(const QByteArray& value);

// The rectangle to open at: the default without a saved place; the saved one
// when its title strip shows enough on some screen; else pulled onto the
// primary work area as described above.
WindowPlacement PlaceMainWindow(const std::optional<WindowPlacement>& saved, const ScreenLayout& screens);

// Reads and places the saved value; `settings` may be null.
WindowPlacement LoadWindowPlacement(HostSettings* settings, const ScreenLayout& screens);
// A failing store is ignored: the next save tries again.
void SaveWindowPlacement(HostSettings* settings, const WindowPlacement& p);

}  // namespace ql::host
