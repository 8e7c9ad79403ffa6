#pragma once
// The camera as the capture screen uses it: the cameras there are, one
// open camera that takes pictures and records videos into files the caller
// names, and the storing of one run's shots into "#notes". The system's
// cameras (Qt Multimedia) are app/features/capture/qt_camera_layer.h;
// tests put a recording double in.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace ql {

struct CameraInfo {
  QString name;
  QString lens;  // "front", "back" or "external"
  bool operator==(const CameraInfo&) const = default;
};

// One open camera. Every call reports failure by its answer, never by
// throwing.
class CameraController {
 public:
  virtual ~CameraController() = default;
  // Where the preview goes (an item of the screen), or null to stop it.
  virtual void setPreview(QObject* item) = 0;
  // The width over the height of the pictures it makes.
  virtual double aspectRatio() const = 0;
  virtual QCoro::Task<bool> takePicture(QString path) = 0;
  virtual QCoro::Task<bool> startRecording(QString path) = 0;
  // Ends the recording; true once its file is complete.
  virtual QCoro::Task<bool> stopRecording() = 0;
};

class CameraLayer {
 public:
  virtual ~CameraLayer() = default;
  virtual std::vector<CameraInfo> cameras() = 0;
  // The camera at `index` opened (in high resolution, with sound for
  // videos), or null when it cannot be.
  virtual QCoro::Task<std::unique_ptr<CameraController>> open(int index) = 0;
};

// Which camera opens first: the first whose name is `preferred`, else the
// first.
int preferredCameraIndex(const std::vector<CameraInfo>& cameras, const QString& preferred);

// Copies one camera run's shots (temporary files, in the order taken) into
// the root's "#notes" as one `CaptureSeries` of `now` (each with its own
// extension) and deletes each copied one; the number stored. A shot whose
// copy fails stays where it is and is not counted; an empty root stores
// nothing.
int storeCameraShots(const QStringList& shots, const std::string& rootFolder, const QDateTime& now);

}  // namespace ql
