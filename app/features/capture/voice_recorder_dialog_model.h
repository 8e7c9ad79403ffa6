#pragma once

#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "app/core/state/lifetime.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ql {

// The recording dialog's state over a recorder of its own (not the quick
// actions' one): recording starts when the dialog opens, "stop and save"
// finishes with the recording's temporary path, Cancel (and the dialog
// going any other way) removes it.
class VoiceRecorderDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the capture tools")
  Q_PROPERTY(bool starting READ starting NOTIFY stateChanged)
  Q_PROPERTY(bool noMic READ noMic NOTIFY stateChanged)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)

 public:
  explicit VoiceRecorderDialogModel(std::unique_ptr<FfmpegVoiceRecorder> recorder, QObject* parent = nullptr);

  bool starting() const { return starting_; }
  bool noMic() const { return noMic_; }
  QString elapsedText() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void stopSave();
  Q_INVOKABLE void cancel();

  QCoro::Task<void> startNow();
  QCoro::Task<void> stopSaveNow();
  QCoro::Task<void> cancelNow();

 signals:
  void stateChanged();
  void elapsedChanged();
  // The recording's path, or empty when there is none.
  void finished(const QString& path);

 private:
  std::unique_ptr<FfmpegVoiceRecorder> recorder_;
  QTimer ticker_;
  int elapsed_ = 0;
  bool starting_ = true;
  bool noMic_ = false;
  bool busy_ = false;
  Lifetime life_;
};

}  // namespace ql
