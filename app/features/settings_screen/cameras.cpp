#include "app/features/settings_screen/cameras.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace ql {

std::vector<CameraDevice> systemCameras() {
  std::vector<CameraDevice> cameras;
  for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
    QString lens = QStringLiteral("external");
    if (device.position() == QCameraDevice::FrontFace) lens = QStringLiteral("front");
    if (device.position() == QCameraDevice::BackFace) lens = QStringLiteral("back");
    cameras.push_back({device.description(), lens});
  }
  return cameras;
}

}  // namespace ql
