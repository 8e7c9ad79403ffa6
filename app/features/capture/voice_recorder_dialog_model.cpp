/*
 * Takes one recording from the dialog's opening to its `finished` signal. `startNow` clears
 * `starting_` and starts the ticker; `stopSaveNow` or `cancelNow` stops it, with `busy_` keeping
 * the two from overlapping. Each coroutine takes a life token before its first wait and checks it
 * before touching members again.
 */
#include "app/features/capture/voice_recorder_dialog_model.h"

#include "app/core/state/detached.h"
#include "app/features/capture/camera_capture_model.h"

namespace ql {

VoiceRecorderDialogModel::VoiceRecorderDialogModel(std::unique_ptr<FfmpegVoiceRecorder> recorder, QObject* parent)
    : QObject(parent), recorder_(std::move(recorder)) {
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, [this] {
    ++elapsed_;
    emit elapsedChanged();
  });
}

QString VoiceRecorderDialogModel::elapsedText() const {
  return starting_ ? QStringLiteral("…") : CameraCaptureModel::formatElapsed(elapsed_);
}

void VoiceRecorderDialogModel::start() { runDetached(startNow(), "starting a voice recording"); }
void VoiceRecorderDialogModel::stopSave() { runDetached(stopSaveNow(), "saving a voice recording"); }
void VoiceRecorderDialogModel::cancel() { runDetached(cancelNow(), "dropping a voice recording"); }

QCoro::Task<void> VoiceRecorderDialogModel::startNow() {
  const LifeToken life = life_.token();
  const bool started = co_await recorder_->start({});
  if (life.gone()) co_return;
  // `starting_` stays true here, so `stopSaveNow` keeps returning early and the text stays "…";
  // `cancelNow` doesn't test it and still ends the dialog.
  if (!started) {
    // Every start failure is the microphone's, as the dialog says.
    noMic_ = true;
    emit stateChanged();
    co_return;
  }
  starting_ = false;
  ticker_.start();
  emit stateChanged();
  emit elapsedChanged();
}

QCoro::Task<void> VoiceRecorderDialogModel::stopSaveNow() {
  const LifeToken life = life_.token();
  if (starting_ || busy_) co_return;
  busy_ = true;
  ticker_.stop();
  const std::optional<std::string> path = co_await recorder_->stopToTemp();
  if (life.gone()) co_return;
  // Cleared before the path is checked, because `cancelNow` would otherwise return early when
  // nothing was recorded.
  busy_ = false;
  // Nothing recorded: the dialog stays, and Cancel leaves it.
  if (!path) co_return;
  emit finished(QString::fromStdString(*path));
}

QCoro::Task<void> VoiceRecorderDialogModel::cancelNow() {
  const LifeToken life = life_.token();
  if (busy_) co_return;
  // Stays set after `finished`, so a second cancel or a late save returns at once.
  busy_ = true;
  ticker_.stop();
  co_await recorder_->discard();
  if (life.gone()) co_return;
  emit finished({});
}

}  // namespace ql
