#include "app/features/capture/camera_capture_model.h"

#include "app/core/capture/capture_name.h"
#include "app/core/state/detached.h"

#include <QDir>
#include <QFile>

namespace ql {

CameraCaptureModel::CameraCaptureModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return QDateTime::currentDateTime(); };
  if (options_.tempFolder.isEmpty()) options_.tempFolder = QDir::tempPath();
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, [this] {
    ++elapsed_;
    emit elapsedChanged();
  });
}

CameraCaptureModel::~CameraCaptureModel() {
  ticker_.stop();
  if (controller_) controller_->setPreview(nullptr);
}

double CameraCaptureModel::aspectRatio() const {
  return controller_ && controller_->aspectRatio() > 0 ? controller_->aspectRatio() : 4.0 / 3.0;
}

QString CameraCaptureModel::formatElapsed(int seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CameraCaptureModel::tempPath(const QString& ext) const {
  // Two shots in one second each keep their own file.
  const std::optional<std::string> p = freshCapturePath(options_.tempFolder.toStdString(), options_.now(), ext);
  return p ? QString::fromStdString(*p) : QString();
}

void CameraCaptureModel::start() { runDetached(startNow(), "opening the camera"); }
void CameraCaptureModel::switchCamera() {
  if (!canSwitch()) return;
  runDetached(openCamera((index_ + 1) % int(cameras_.size())), "switching the camera");
}
void CameraCaptureModel::shoot() { runDetached(shootNow(), "taking a picture"); }
void CameraCaptureModel::toggleRecord() { runDetached(toggleRecordNow(), "recording a video"); }
void CameraCaptureModel::finish() { runDetached(finishNow(), "closing the camera"); }

void CameraCaptureModel::attachPreview(QObject* item) {
  preview_ = item;
  if (controller_) controller_->setPreview(item);
}

QCoro::Task<void> CameraCaptureModel::startNow() {
  const LifeToken life = life_.token();
  cameras_ = options_.cameras != nullptr ? options_.cameras->cameras() : std::vector<CameraInfo>{};
  if (cameras_.empty()) {
    opening_ = false;
    error_ = QStringLiteral("none");
    emit stateChanged();
    co_return;
  }
  const int index = preferredCameraIndex(cameras_, options_.preferredCamera);
  co_await openCamera(index);
  if (life.gone()) co_return;
}

QCoro::Task<void> CameraCaptureModel::openCamera(int index) {
  const LifeToken life = life_.token();
  opening_ = true;
  emit stateChanged();
  // The camera in use goes first: one device is opened at a time.
  if (std::shared_ptr<CameraController> old = std::exchange(controller_, nullptr)) old->setPreview(nullptr);
  std::unique_ptr<CameraController> opened = co_await options_.cameras->open(index);
  if (life.gone()) co_return;
  opening_ = false;
  if (!opened) {
    error_ = QStringLiteral("fail");
    emit stateChanged();
    co_return;
  }
  controller_ = std::move(opened);
  index_ = index;
  error_.clear();
  if (preview_) controller_->setPreview(preview_.data());
  emit stateChanged();
}

QCoro::Task<void> CameraCaptureModel::shootNow() {
  const LifeToken life = life_.token();
  if (!ready() || taking_ || recording_) co_return;
  std::shared_ptr<CameraController> camera = controller_;
  taking_ = true;
  emit stateChanged();
  const QString path = tempPath(QStringLiteral("jpg"));
  bool taken = false;
  if (!path.isEmpty()) taken = co_await camera->takePicture(path);
  if (life.gone()) co_return;
  // A failed picture adds nothing and says nothing.
  if (taken) {
    shots_ << path;
    emit shotsChanged();
  }
  taking_ = false;
  emit stateChanged();
}

QCoro::Task<void> CameraCaptureModel::toggleRecordNow() {
  const LifeToken life = life_.token();
  if (!ready() || taking_) co_return;
  std::shared_ptr<CameraController> camera = controller_;
  if (recording_) {
    ticker_.stop();
    const bool stopped = co_await camera->stopRecording();
    if (life.gone()) co_return;
    if (stopped && QFile::exists(videoPath_)) {
      shots_ << videoPath_;
      emit shotsChanged();
    }
    videoPath_.clear();
    recording_ = false;
    emit stateChanged();
    co_return;
  }
  const QString path = tempPath(QStringLiteral("mp4"));
  if (path.isEmpty()) co_return;
  const bool started = co_await camera->startRecording(path);
  if (life.gone() || !started) co_return;
  videoPath_ = path;
  elapsed_ = 0;
  emit elapsedChanged();
  ticker_.start();
  recording_ = true;
  emit stateChanged();
}

QCoro::Task<void> CameraCaptureModel::finishNow() {
  const LifeToken life = life_.token();
  if (finishing_) co_return;
  finishing_ = true;
  if (recording_) co_await toggleRecordNow();
  if (life.gone()) co_return;
  const QStringList shots = shots_;
  emit finished(shots);
}

}  // namespace ql
