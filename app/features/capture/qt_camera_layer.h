#pragma once

#include "app/core/capture/camera_layer.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The system's cameras through Qt Multimedia (GStreamer and V4L2 here):
// pictures through QImageCapture, videos (with the default microphone)
// through QMediaRecorder, the preview into a `CameraPreview` item.
class QtCameraLayer final : public CameraLayer {
 public:
  std::vector<CameraInfo> cameras() override;
  QCoro::Task<std::unique_ptr<CameraController>> open(int index) override;
};

// Draws the frames a camera sends it, scaled into the item.
class CameraPreview : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit CameraPreview(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
  // A frame arrived (any thread's signal is delivered here).
  void showFrame(const QImage& frame);

 private:
  QImage frame_;
};

}  // namespace ql
