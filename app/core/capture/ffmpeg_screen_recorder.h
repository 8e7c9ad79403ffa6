#pragma once
// The screen recorder of the quick actions: ffmpeg grabs the X display at
// 30 frames a second into an H.265 MP4 in the root's "#notes", with the
// sound the desktop plays (the default sink's monitor) when there is one,
// else without sound.

#include "app/core/capture/quick_capture.h"
#include "app/core/capture/recorder_process.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ql {

// The arguments of one attempt: the display grabbed (x11grab), the sound
// source (pulse) or none, repeated frames dropped, H.265 at quality 28, the
// file replaced (the attempt without sound writes over what the first left).
QStringList screenRecordArguments(const QString& display, const std::optional<QString>& soundSource,
                                  const QString& output);

// Whether an error text of ffmpeg reads like the system refusing the
// recording.
bool looksLikePermissionError(const QString& text);

struct ScreenRecorderOptions {
  // ffmpeg; `findFfmpegBinary` when not given. An empty text: none found.
  std::optional<QString> program;
  // The display grabbed; $DISPLAY when empty.
  QString display;
  // The sound tried first (PulseAudio's name for the default sink's monitor).
  QString soundSource = QStringLiteral("@DEFAULT_MONITOR@");
  RecorderTiming timing;
  std::function<QDateTime()> now;
};

class FfmpegScreenRecorder final : public ScreenRecorder {
 public:
  using Options = ScreenRecorderOptions;

  FfmpegScreenRecorder() : FfmpegScreenRecorder(ScreenRecorderOptions{}) {}
  explicit FfmpegScreenRecorder(ScreenRecorderOptions options);

  bool isRecording() const override { return process_.running(); }
  bool lastErrorLooksLikePermission() const override { return looksLikePermissionError(lastError_); }
  QCoro::Task<std::optional<std::string>> start(std::string rootFolder) override;
  QCoro::Task<std::optional<std::string>> stop() override;

  const QString& lastError() const { return lastError_; }

 private:
  ScreenRecorderOptions options_;
  RecorderProcess process_;
  std::string output_;
  QString lastError_;
  bool starting_ = false;
};

}  // namespace ql
