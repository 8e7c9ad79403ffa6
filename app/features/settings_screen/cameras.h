#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace ql {

// A camera as the default-camera choice shows it: its name (what is stored
// under "camera_default_name") and where it faces ("front", "back",
// "external").
struct CameraDevice {
  QString name;
  QString lens;
  bool operator==(const CameraDevice&) const = default;
};

// Lists the cameras; may throw (the caller keeps an empty list then).
using CameraQuery = std::function<std::vector<CameraDevice>()>;

// The system's video inputs (Qt Multimedia); a camera without a known
// position counts as external.
std::vector<CameraDevice> systemCameras();

}  // namespace ql
