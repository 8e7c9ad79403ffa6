#pragma once

#include "app/core/capture/clipboard_to_file.h"
#include "app/core/capture/desktop_screen_shooter.h"
#include "app/core/capture/ffmpeg_screen_recorder.h"
#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "app/core/capture/quick_capture.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ql {

// The run's one set of capture tools: one voice recorder, one screen
// recorder, the clipboard saver (on the application's one paste queue) and
// the screenshot, handed to every caller (the tray, the home screen's
// pending host work). The tools that open over the window (the note editor,
// the camera) are made with the screens and joined here before the callers
// take the set.
class CaptureTools {
 public:
  CaptureTools() = default;
  CaptureTools(const CaptureTools&) = delete;
  CaptureTools& operator=(const CaptureTools&) = delete;

  void setWindowTools(TextNoteComposer* textNotes, PhotoCapture* photos) {
    textNotes_ = textNotes;
    photos_ = photos;
  }

  // The window's tools that leave what they made to the caller (the folder
  // browser's add sheet stores it in the folder shown); empty until the
  // window joins them.
  struct WindowDialogs {
    // One camera run's shots in the temporary folder, in the order taken.
    std::function<QCoro::Task<QStringList>()> takePhotos;
    // A web address as a shortcut stores it, or none.
    std::function<QCoro::Task<std::optional<QString>>()> promptWebUrl;
    // A voice recording in the temporary folder, or none.
    std::function<QCoro::Task<std::optional<QString>>()> recordVoiceToTemp;
  };
  void setWindowDialogs(WindowDialogs dialogs) { dialogs_ = std::move(dialogs); }
  const WindowDialogs& windowDialogs() const { return dialogs_; }
  TextNoteComposer* textNotes() const { return textNotes_; }

  QuickCaptureTools tools() {
    QuickCaptureTools t;
    t.textNotes = textNotes_;
    t.voice = &voice_;
    t.screen = &screen_;
    t.clipboard = &clipboard_;
    t.screenshots = &screenshots_;
    t.photos = photos_;
    return t;
  }

 private:
  FfmpegVoiceRecorder voice_;
  FfmpegScreenRecorder screen_;
  ClipboardNoteSaver clipboard_;
  DesktopScreenShooter screenshots_;
  TextNoteComposer* textNotes_ = nullptr;
  PhotoCapture* photos_ = nullptr;
  WindowDialogs dialogs_;
};

}  // namespace ql
