#pragma once
// The capture tools behind the quick actions of the tray and the floating
// buttons, as the actions use them: the note editor, the voice and screen
// recorders, the clipboard saver, the screenshot and the camera. Each saves
// into the folder "#notes" at the top of an account's shared folder. The
// tools that need a screen or a recorder program of their own implement
// these interfaces where they are built; a missing tool (null) counts as
// one that cannot do its job.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace ql {

// The service folder every capture is saved into, directly inside the
// shared root folder.
inline constexpr std::string_view kNotesFolderName = "#notes";

// A note as the editor hands it over: the file name the user chose and the
// text.
struct TextNote {
  std::string fileName;
  std::string text;
};

// The text-note editor: opens it over the window and completes with the
// note, or none when the user leaves without saving.
class TextNoteComposer {
 public:
  virtual ~TextNoteComposer() = default;
  virtual QCoro::Task<std::optional<TextNote>> composeTextNote() = 0;
};

// The one voice recorder of the application (one recording at a time,
// whatever the account).
class VoiceNoteRecorder {
 public:
  virtual ~VoiceNoteRecorder() = default;
  virtual bool isRecording() const = 0;
  // The slot the running recording was started for.
  virtual std::string recordingSlot() const = 0;
  // The last error text; "mic" when the microphone was refused.
  virtual std::string lastError() const = 0;
  // True at once when a recording runs; else starts one for the slot.
  virtual QCoro::Task<bool> start(std::string slot) = 0;
  // Ends the recording and saves it into the root's "#notes" under a free
  // name; the new path, or none when nothing was saved.
  virtual QCoro::Task<std::optional<std::string>> stopAndSave(std::string rootFolder) = 0;
};

// The one screen recorder of the application.
class ScreenRecorder {
 public:
  virtual ~ScreenRecorder() = default;
  virtual bool isRecording() const = 0;
  // The last start's error looked like the system refusing the recording.
  virtual bool lastErrorLooksLikePermission() const = 0;
  // Records the desktop into the root's "#notes"; the recording's path, or
  // none when it could not start.
  virtual QCoro::Task<std::optional<std::string>> start(std::string rootFolder) = 0;
  // Ends the recording; its path when a non-empty file was written.
  virtual QCoro::Task<std::optional<std::string>> stop() = 0;
};

// Saves every clipboard item into the root's "#notes" (images as "jpg" or
// "png", text as "txt" or "md"); the number saved. Calls of the whole
// application run one after the other.
class ClipboardNotes {
 public:
  virtual ~ClipboardNotes() = default;
  virtual QCoro::Task<int> saveClipboardToNotes(std::string rootFolder, std::string imageFormat,
                                                std::string textFormat) = 0;
};

// One screenshot of the desktop into the root's "#notes"; its path, or none.
class ScreenShooter {
 public:
  virtual ~ScreenShooter() = default;
  virtual QCoro::Task<std::optional<std::string>> capture(std::string rootFolder) = 0;
};

// The camera screen: saves each photo taken into the root's "#notes"; the
// number saved (0 at once while another capture runs).
class PhotoCapture {
 public:
  virtual ~PhotoCapture() = default;
  virtual QCoro::Task<int> shoot(std::string rootFolder) = 0;
};

// The tools a caller has; null where a tool does not exist.
struct QuickCaptureTools {
  TextNoteComposer* textNotes = nullptr;
  VoiceNoteRecorder* voice = nullptr;
  ScreenRecorder* screen = nullptr;
  ClipboardNotes* clipboard = nullptr;
  ScreenShooter* screenshots = nullptr;
  PhotoCapture* photos = nullptr;
};

}  // namespace ql
