/*
 * Lists the system's cameras and opens one as a controller for pictures, H.264/AAC video in MPEG-4
 * and a live preview. One capture session joins the camera to the image capture, recorder,
 * microphone and sink. A preview frame goes from the sink to `showFrame`, which stores it and asks
 * for a repaint, and `paint` then draws it. `open` hands out a controller only after `begin` has
 * seen the camera active.
 */
#include "app/features/capture/qt_camera_layer.h"

#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QCoro/QCoroSignal>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <chrono>

namespace ql {
namespace {

QString lensOf(const QCameraDevice& d) {
  switch (d.position()) {
    case QCameraDevice::FrontFace:
      return QStringLiteral("front");
    case QCameraDevice::BackFace:
      return QStringLiteral("back");
    default:
      return QStringLiteral("external");
  }
}

class QtCameraController final : public CameraController {
 public:
  explicit QtCameraController(const QCameraDevice& device) : camera_(device) {
    session_.setCamera(&camera_);
    session_.setImageCapture(&images_);
    session_.setRecorder(&recorder_);
    session_.setAudioInput(&microphone_);
    session_.setVideoSink(&sink_);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder_.setMediaFormat(format);
    recorder_.setQuality(QMediaRecorder::HighQuality);
    // With the sink as context object, the handler runs in the sink's thread even if the frame
    // signal comes from another one.
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
      if (preview_) preview_->showFrame(frame.toImage());
    });
  }

  QCoro::Task<bool> begin() {
    camera_.start();
    // `activeChanged` may already have been emitted by the time `start()` returns, so the wait is
    // entered only while the camera is still inactive. An empty result means ten seconds passed
    // without the signal.
    if (!camera_.isActive()) {
      const auto active = co_await qCoro(&camera_, &QCamera::activeChanged, std::chrono::seconds(10));
      if (!active || !camera_.isActive()) co_return false;
    }
    co_return camera_.error() == QCamera::NoError;
  }

  // Null, or an item of another type, casts to null and turns the preview off. The QPointer does
  // the same when the item is destroyed.
  void setPreview(QObject* item) override { preview_ = qobject_cast<CameraPreview*>(item); }

  double aspectRatio() const override {
    const QSize size = camera_.cameraFormat().resolution();
    // 1920x1080 gives about 1.78. A format without a resolution has no positive height and falls
    // back to 4:3, which also avoids a division by zero.
    return size.height() > 0 ? double(size.width()) / size.height() : 4.0 / 3.0;
  }

  QCoro::Task<bool> takePicture(QString path) override {
    if (!images_.isReadyForCapture()) co_return false;
    const int id = images_.captureToFile(path);
    if (id < 0) co_return false;
    // A signal for an earlier picture can arrive first, so other ids are passed over. Each turn
    // waits up to ten seconds afresh.
    while (true) {
      const auto saved = co_await qCoro(&images_, &QImageCapture::imageSaved, std::chrono::seconds(10));
      if (!saved) co_return false;
      if (std::get<0>(*saved) == id) co_return true;
    }
  }

  QCoro::Task<bool> startRecording(QString path) override {
    recorder_.setOutputLocation(QUrl::fromLocalFile(path));
    recorder_.record();
    co_return recorder_.error() == QMediaRecorder::NoError;
  }

  QCoro::Task<bool> stopRecording() override {
    if (recorder_.recorderState() == QMediaRecorder::StoppedState) co_return false;
    recorder_.stop();
    // The recorder may have stopped within `stop()`; waiting then would miss the signal and run
    // into the timeout.
    if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
      const auto stopped = co_await qCoro(&recorder_, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(10));
      if (!stopped) co_return false;
    }
    co_return recorder_.error() == QMediaRecorder::NoError;
  }

 private:
  QCamera camera_;
  QMediaCaptureSession session_;
  QImageCapture images_;
  QMediaRecorder recorder_;
  QAudioInput microphone_;
  QVideoSink sink_;
  QPointer<CameraPreview> preview_;
};

}  // namespace

std::vector<CameraInfo> QtCameraLayer::cameras() {
  std::vector<CameraInfo> out;
  for (const QCameraDevice& d : QMediaDevices::videoInputs()) out.push_back({d.description(), lensOf(d)});
  return out;
}

QCoro::Task<std::unique_ptr<CameraController>> QtCameraLayer::open(int index) {
  const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
  // The index is checked against a list read just now, which may be shorter than the one
  // `cameras()` returned earlier.
  if (index < 0 || index >= devices.size()) co_return std::unique_ptr<CameraController>();
  auto controller = std::make_unique<QtCameraController>(devices.at(index));
  const bool opened = co_await controller->begin();
  if (!opened) co_return std::unique_ptr<CameraController>();
  co_return std::unique_ptr<CameraController>(std::move(controller));
}

CameraPreview::CameraPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void CameraPreview::showFrame(const QImage& frame) {
  frame_ = frame;
  update();
}

void CameraPreview::paint(QPainter* painter) {
  if (frame_.isNull()) return;
  // A 640x480 frame in a 300x300 item scales to 300x225 and is drawn 37.5 below the top, leaving
  // equal bands above and below.
  const QSizeF size = frame_.size().scaled(QSizeF(width(), height()).toSize(), Qt::KeepAspectRatio);
  const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  painter->drawImage(target, frame_);
}

}  // namespace ql
