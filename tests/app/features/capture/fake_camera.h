#pragma once
// A camera layer for tests (this machine has no camera): it records what
// it was asked, makes pictures by painting and videos with ffmpeg's test
// source, and fails where a test tells it to.

#include "app/core/capture/camera_layer.h"
#include "app/features/capture/qt_camera_layer.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <memory>
#include <vector>

namespace ql::test {

class FakeCameraLayer final : public CameraLayer {
 public:
  std::vector<CameraInfo> list = {{QStringLiteral("Front camera"), QStringLiteral("front")},
                                  {QStringLiteral("USB camera"), QStringLiteral("external")}};
  bool openFails = false;
  std::vector<int> opened;       // the indexes opened, in order
  std::vector<QString> actions;  // "picture", "record", "stop"

  std::vector<CameraInfo> cameras() override { return list; }

  QCoro::Task<std::unique_ptr<CameraController>> open(int index) override {
    opened.push_back(index);
    if (openFails) co_return std::unique_ptr<CameraController>();
    co_return std::unique_ptr<CameraController>(std::make_unique<Controller>(*this, index));
  }

 private:
  class Controller final : public CameraController {
   public:
    Controller(FakeCameraLayer& layer, int index) : layer_(layer), index_(index) {}
    // The preview shows a still picture of the camera's colour.
    void setPreview(QObject* item) override {
      if (auto* preview = qobject_cast<CameraPreview*>(item)) preview->showFrame(picture(QStringLiteral("preview")));
    }
    QImage picture(const QString& text) const {
      QImage image(320, 240, QImage::Format_RGB32);
      image.fill(index_ == 0 ? QColor(Qt::darkCyan) : QColor(Qt::darkMagenta));
      QPainter painter(&image);
      painter.setPen(Qt::white);
      painter.drawText(image.rect(), Qt::AlignCenter, text);
      return image;
    }
    double aspectRatio() const override { return 4.0 / 3.0; }

    QCoro::Task<bool> takePicture(QString path) override {
      layer_.actions.push_back(QStringLiteral("picture"));
      co_return picture(path.section(QLatin1Char('/'), -1)).save(path, "JPEG");
    }
    QCoro::Task<bool> startRecording(QString path) override {
      layer_.actions.push_back(QStringLiteral("record"));
      video_ = path;
      co_return true;
    }
    QCoro::Task<bool> stopRecording() override {
      layer_.actions.push_back(QStringLiteral("stop"));
      QProcess ffmpeg;
      ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                              QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                              QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10"),
                                              QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-y"), video_});
      co_return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
    }

   private:
    FakeCameraLayer& layer_;
    int index_;
    QString video_;
  };
};

}  // namespace ql::test
