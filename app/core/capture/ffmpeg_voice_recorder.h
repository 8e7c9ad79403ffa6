#pragma once
// The voice recorder of the quick actions: ffmpeg records the default
// microphone (PulseAudio's default source) as AAC-LC in an .m4a file at
// 128 kbit/s, 44.1 kHz, two channels, into the temporary folder; stopping
// moves it into the root's "#notes" under the time of the stop.

#include "app/core/capture/quick_capture.h"
#include "app/core/capture/recorder_process.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ql {

// The arguments of a voice recording from `source` into `output`.
QStringList voiceRecordArguments(const QString& source, const QString& output);

struct VoiceRecorderOptions {
  // ffmpeg; `findFfmpegBinary` when not given. An empty text: none found.
  std::optional<QString> program;
  QString source = QStringLiteral("default");
  // Where the running recording is written; the system's when empty.
  QString tempFolder;
  RecorderTiming timing;
  std::function<QDateTime()> now;
};

class FfmpegVoiceRecorder final : public VoiceNoteRecorder {
 public:
  using Options = VoiceRecorderOptions;

  FfmpegVoiceRecorder() : FfmpegVoiceRecorder(VoiceRecorderOptions{}) {}
  explicit FfmpegVoiceRecorder(VoiceRecorderOptions options);
  // A recording still running is ended and its file removed: nobody can
  // take it any more.
  ~FfmpegVoiceRecorder() override;

  bool isRecording() const override { return process_.running(); }
  std::string recordingSlot() const override { return slot_; }
  std::string lastError() const override { return lastError_; }
  QCoro::Task<bool> start(std::string slot) override;
  QCoro::Task<std::optional<std::string>> stopAndSave(std::string rootFolder) override;

  // Ends the recording and leaves it in the temporary folder: its path,
  // or none when nothing was recorded (the recording dialog's way).
  QCoro::Task<std::optional<std::string>> stopToTemp();
  // Ends the recording and deletes it.
  QCoro::Task<void> discard();

 private:
  VoiceRecorderOptions options_;
  RecorderProcess process_;
  std::string tempPath_;
  std::string slot_;
  std::string lastError_;
  bool starting_ = false;
};

}  // namespace ql
