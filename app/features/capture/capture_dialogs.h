#pragma once

#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "app/core/capture/quick_capture.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QQuickWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ql {

class CameraLayer;

// The capture tools that open over the window: the text-note editor, the
// web-link prompt and the camera. They need the view the shell shows in;
// until it is set (and once it is gone) they answer nothing at once.
class CaptureDialogs final : public TextNoteComposer, public PhotoCapture {
 public:
  using Now = std::function<QDateTime()>;

  // `cameras` null: the system's (Qt Multimedia).
  explicit CaptureDialogs(Now now = {}, CameraLayer* cameras = nullptr);
  ~CaptureDialogs() override;

  void setView(QQuickWidget* view) { view_ = view; }
  // The name of the camera to open first ("camera_default_name").
  void setPreferredCamera(std::function<QString()> preferred) { preferredCamera_ = std::move(preferred); }

  // The camera over the whole window; its shots stored in the root's
  // "#notes" as one series. 0 at once while another camera run is open,
  // without a view, or for an empty root.
  QCoro::Task<int> shoot(std::string rootFolder) override;
  // The same camera run, its shots left in the temporary folder for the
  // caller in the order taken; empty when none was taken.
  QCoro::Task<QStringList> shootToTemp();

  // The editor over the whole window: the note, or none when the user left.
  QCoro::Task<std::optional<TextNote>> composeTextNote() override;

  // The recording dialog (with a recorder of its own): the recording left
  // in the temporary folder for the caller, or none when cancelled.
  QCoro::Task<std::optional<QString>> recordVoiceToTemp();
  // How the dialog's recorders record (tests name a stand-in ffmpeg).
  void setVoiceOptions(VoiceRecorderOptions options) { voiceOptions_ = std::move(options); }

  // Asks for a web address: the address as a shortcut stores it (https://
  // put in front when no scheme was typed), or none when the user
  // cancelled, typed nothing, or typed something other than an http(s)
  // address.
  QCoro::Task<std::optional<QString>> promptWebUrl();

 private:
  QPointer<QQuickWidget> view_;
  Now now_;
  std::unique_ptr<CameraLayer> ownCameras_;
  CameraLayer* cameras_;
  std::function<QString()> preferredCamera_;
  VoiceRecorderOptions voiceOptions_;
  // One camera run at a time, whatever asks.
  bool shooting_ = false;
};

}  // namespace ql
