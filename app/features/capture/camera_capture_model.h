#pragma once

#include "app/core/capture/camera_layer.h"
#include "app/core/state/lifetime.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace ql {

// The camera screen's state: the cameras, the open one, the shots taken
// (temporary files, in order), a running video's seconds. It finishes with
// the shots (`finished`); whoever opened it owns the files from then on.
class CameraCaptureModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the camera capture")
  Q_PROPERTY(bool opening READ opening NOTIFY stateChanged)
  // "" while a camera is open or opening, "none" without a camera, "fail"
  // when it cannot be opened.
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
  Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY stateChanged)
  Q_PROPERTY(bool taking READ taking NOTIFY stateChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
  Q_PROPERTY(int shotCount READ shotCount NOTIFY shotsChanged)
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY stateChanged)

 public:
  struct Options {
    CameraLayer* cameras = nullptr;
    QString preferredCamera;
    QString tempFolder;  // the system's when empty
    std::function<QDateTime()> now;
  };

  explicit CameraCaptureModel(Options options, QObject* parent = nullptr);
  ~CameraCaptureModel() override;

  bool opening() const { return opening_; }
  const QString& error() const { return error_; }
  bool ready() const { return controller_ != nullptr && !opening_; }
  bool canSwitch() const { return cameras_.size() > 1 && !opening_ && !recording_; }
  bool taking() const { return taking_; }
  bool recording() const { return recording_; }
  QString elapsedText() const { return formatElapsed(elapsed_); }
  int shotCount() const { return int(shots_.size()); }
  double aspectRatio() const;
  const QStringList& shots() const { return shots_; }

  // Whole minutes (at least two digits), ":", seconds: "01:05", "75:00".
  static QString formatElapsed(int seconds);

  // Lists the cameras and opens the preferred one (the screen calls it
  // when it is shown).
  Q_INVOKABLE void start();
  Q_INVOKABLE void switchCamera();
  Q_INVOKABLE void shoot();
  Q_INVOKABLE void toggleRecord();
  // Stores a running video first, then finishes with the shots.
  Q_INVOKABLE void finish();
  Q_INVOKABLE void attachPreview(QObject* item);

  // The tasks behind the actions, for tests to await.
  QCoro::Task<void> startNow();
  QCoro::Task<void> openCamera(int index);
  QCoro::Task<void> shootNow();
  QCoro::Task<void> toggleRecordNow();
  QCoro::Task<void> finishNow();

 signals:
  void stateChanged();
  void elapsedChanged();
  void shotsChanged();
  void finished(const QStringList& shots);

 private:
  QString tempPath(const QString& ext) const;

  Options options_;
  std::vector<CameraInfo> cameras_;
  int index_ = 0;
  // Shared with the task that uses it, so a wait never outlives it.
  std::shared_ptr<CameraController> controller_;
  QPointer<QObject> preview_;
  bool opening_ = true;
  bool taking_ = false;
  bool recording_ = false;
  bool finishing_ = false;
  QString error_;
  QString videoPath_;
  int elapsed_ = 0;
  QTimer ticker_;
  QStringList shots_;
  Lifetime life_;
};

}  // namespace ql
