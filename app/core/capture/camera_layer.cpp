/*
 * Chooses the camera to open first and moves a run's temporary shots into the notes folder, naming
 * them through one CaptureSeries.
 */
#include "app/core/capture/camera_layer.h"

#include "app/core/capture/capture_name.h"
#include "app/core/capture/quick_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ql {

// An empty list also gives 0, so the result is a valid index only when there is a camera.
int preferredCameraIndex(const std::vector<CameraInfo>& cameras, const QString& preferred) {
  if (preferred.isEmpty()) return 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].name == preferred) return int(i);
  }
  return 0;
}

int storeCameraShots(const QStringList& shots, const std::string& rootFolder, const QDateTime& now) {
  if (shots.isEmpty() || rootFolder.empty()) return 0;
  const QString notes = QDir(QString::fromStdString(rootFolder))
                            .filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
  if (!QDir().mkpath(notes)) return 0;
  CaptureSeries series(now);
  int stored = 0;
  for (const QString& shot : shots) {
    const QString ext = QFileInfo(shot).suffix();
    const std::string target = series.nextName(notes.toStdString(), ext.isEmpty() ? QStringLiteral("jpg") : ext);
    // The counter has already advanced, so a failed copy leaves a gap: "_01", "_03". The original
    // is removed only after its copy succeeded.
    if (!QFile::copy(shot, QString::fromStdString(target))) continue;
    QFile::remove(shot);
    ++stored;
  }
  return stored;
}

}  // namespace ql
