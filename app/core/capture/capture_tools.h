#pragma once

#include "app/core/capture/clipboard_to_file.h"
#include "app/core/capture/desktop_screen_shooter.h"
#include "app/core/capture/ffmpeg_screen_recorder.h"
#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "app/core/capture/quick_capture.h"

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
};

}  // namespace ql
