/*
 * Runs the screenshot buttons: a click takes one picture, a double click a long one stitched from
 * scrolled frames, and a long press starts a recording that a later tap stops. Both captures hide
 * the floating windows, wait on a shared timer, read the screen, save a JPEG and bring the windows
 * back. `capturing_` is set for that whole time and keeps a second capture or a recording toggle
 * from starting. Recording state changes when the bridge answers, and it decides whether the other
 * buttons stay hidden.
 */
#include "host/overlays/screenshot_overlay.h"

#include "host/bridge/desktop_bridge.h"
#include "host/bridge/tray_calls.h"
#include "host/overlays/capture_files.h"
#include "host/overlays/floating_buttons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyleHints>

#include <algorithm>
#include <cstring>

namespace ql::host {
namespace {

const ToolKind kScreenshotKind{kScreenshotOverlayClass,
                               "QuilScreenshot",
                               "QuilLnkScreenshotHint",
                               HintLayout::kWrapped,
                               "shot_",
                               &OverlayMetrics::screenshotColumnBottom,
                               &HostUiState::screenshot,
                               {OverlayGestureRules::Drag::kEitherAxis, kToolLongPressMs, true}};

// The host's floating windows of the given kinds that are still in use.
std::vector<OverlayButtonWindow*> overlayWindows(const std::vector<const char*>& classes) {
  std::vector<OverlayButtonWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* button = dynamic_cast<OverlayButtonWindow*>(w);
    // Retired windows are passed over, so showing the others again cannot bring one back.
    if (button == nullptr || button->retired()) continue;
    const QByteArray name = button->objectName().toLatin1();
    if (std::any_of(classes.begin(), classes.end(), [&](const char* c) { return name == c; })) out.push_back(button);
  }
  return out;
}

// Hides the other floating buttons, or shows them again.
void concealOthers(bool hidden) {
  for (OverlayButtonWindow* w : overlayWindows(ConcealedOverlayClasses())) {
    if (hidden) {
      w->hide();
    } else if (!w->isVisible()) {
      w->show();
    }
  }
}

void defaultWarning(const QString& text) {
  // Not modal and not waited for: the host goes on while it shows.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillon Link"), text, QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

}  // namespace

// The screenshot buttons' own class is left out: while a recording runs the rest are hidden, but
// its button must stay in reach to stop it. Captures hide the screenshot buttons separately.
std::vector<const char*> ConcealedOverlayClasses() {
  return {kVpnButtonClass,    kRemoteOverlayClass,   kPhotoOverlayClass,          kNotesOverlayClass,
          kVoiceOverlayClass, kTextNoteOverlayClass, kFolderLauncherOverlayClass, kFolderLauncherChildClass};
}

ScreenshotOverlay::ScreenshotOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics,
                                     ScreenshotServices services)
    : ToolOverlay(bridge, timers, metrics, kScreenshotKind),
      services_(std::move(services)),
      captureTimer_(timers.makeTimer()) {
  // A capture given by the caller stays the caller's and must outlive this object; only the
  // default one is owned here.
  if (services_.capture == nullptr) {
    ownCapture_ = MakeDesktopScreenCapture();
    services_.capture = ownCapture_.get();
  }
  if (!services_.warn) services_.warn = defaultWarning;
  if (!services_.now) services_.now = [] { return QDateTime::currentDateTime(); };
}

// The timer's callbacks hold a bare `this`, so none may run once the object is gone.
ScreenshotOverlay::~ScreenshotOverlay() { captureTimer_->stop(); }

ToolLook ScreenshotOverlay::lookOf(const ToolButton& b, bool) const {
  ToolLook look{kToolGreen, ToolGlyph::kScreenFrame};
  look.recordingDot = b.recording;
  return look;
}

// A recording is stopped by a tap, so a button that records needs no long press.
bool ScreenshotOverlay::wantsLongPress(const ToolButton& b) const { return !b.recording; }

void ScreenshotOverlay::tap(ToolButton& b) {
  b.window->showPressedLook();
  if (b.recording) {
    toggleRecording(b);
    return;
  }
  // A second click may still come: it would make this a long capture.
  b.clickTimer->start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), [this, w = b.window.get()] {
    if (const ToolButton* button = find(w)) takeScreenshot(*button);
  });
}

void ScreenshotOverlay::doubleClick(ToolButton& b) {
  if (b.recording) return;
  // The first click has already started the wait for a single screenshot; without this stop one
  // double click could ask for both captures.
  b.clickTimer->stop();
  b.window->showPressedLook();
  takeLongScreenshot(b);
}

void ScreenshotOverlay::longPress(ToolButton& b) {
  b.window->showPressedLook();
  toggleRecording(b);
}

bool ScreenshotOverlay::refresh(ToolButton& b, const OverlayTarget& t) {
  // The same account may have moved its shared folder: captures follow it.
  b.path = t.path;
  return false;
}

void ScreenshotOverlay::toggleRecording(const ToolButton& b) {
  if (capturing_) return;
  // Only one account records at a time. Another account's button does nothing until that recording
  // ends, while the recording account's own button passes and stops it.
  if (recordingAccount_ != 0 && recordingAccount_ != b.n) return;
  RecordOverlayAction(bridge(), b.clientId,
                      [this, alive = lifetime(), generation = generation_, n = b.n, clientId = b.clientId](bool on) {
                        // `alive` must be tested first, because reading `generation_` needs the
                        // object to exist. A differing generation means the buttons were hidden
                        // after the request, so the answer no longer applies.
                        if (alive.expired() || generation != generation_) return;
                        recorded(n, clientId, on);
                      });
}

// Takes the bridge's answer as the new state. The answer can arrive in the middle of a capture
// when it was asked for before; then only the fields change here, and `showOwnWindows` applies
// them to the other windows later.
void ScreenshotOverlay::recorded(int n, const std::string& clientId, bool recording) {
  recordingAccount_ = recording ? n : 0;
  recordingClientId_ = recording ? clientId : std::string();
  // During a capture the windows are put back as the recording stands when
  // it ends.
  if (!capturing_) concealOthers(recording);
  for (ToolButton& b : buttonsForUpdate()) {
    const bool mine = recording && b.n == recordingAccount_;
    // Only buttons whose state really changes are painted again.
    if (b.recording == mine) continue;
    b.recording = mine;
    paintOverlayButton(b);
  }
}

void ScreenshotOverlay::beforeHide() {
  // Answers still on their way carry the old number and are dropped, so they cannot set a
  // recording state for hidden buttons.
  ++generation_;
  if (recordingAccount_ == 0) return;
  // The buttons go: the recording they started must not run on unseen, and
  // the buttons it hid come back.
  RecordOverlayAction(bridge(), recordingClientId_, [](bool) {});
  recordingAccount_ = 0;
  recordingClientId_.clear();
  if (!capturing_) concealOthers(false);
}

// Hides both the screenshot buttons and the other kinds, so that none of them appears in the
// picture.
void ScreenshotOverlay::hideOwnWindows() {
  for (ToolButton& b : buttonsForUpdate()) {
    if (b.window) b.window->hide();
  }
  concealOthers(true);
}

void ScreenshotOverlay::showOwnWindows() {
  for (ToolButton& b : buttonsForUpdate()) {
    if (b.window && !b.window->retired()) b.window->show();
  }
  // While a recording runs the others stay hidden.
  concealOthers(recordingAccount_ != 0);
}

void ScreenshotOverlay::warn(const char* text) { services_.warn(QString::fromUtf8(text)); }

void ScreenshotOverlay::takeScreenshot(const ToolButton& b) {
  if (capturing_) return;
  // Set before the wait, not when the picture is taken, so clicks that arrive in between are
  // turned away.
  capturing_ = true;
  hideOwnWindows();
  // The path is copied into the callback because the button may be gone or changed when the wait
  // ends.
  captureTimer_->start(kHideWaitMs, [this, path = b.path] { finishScreenshot(path); });
}

void ScreenshotOverlay::finishScreenshot(const std::string& path) {
  bool saved = false;
  const QImage shot = services_.capture->captureScreen();
  if (!shot.isNull()) {
    const auto name = CaptureFileName(path, kCaptureFolder, ".jpg", services_.now());
    // An empty name skips the saving, so a missing name and a failed write both end in the same
    // warning.
    saved = name && SaveJpeg(shot, *name);
  }
  // The windows come back on success and failure alike, and before the warning, so a failed
  // capture never leaves the buttons hidden.
  showOwnWindows();
  capturing_ = false;
  if (!saved) warn(kScreenshotFailedText);
}

void ScreenshotOverlay::takeLongScreenshot(const ToolButton& b) {
  if (capturing_) return;
  capturing_ = true;
  // Each long capture gets a new stitcher, so no rows of an earlier one can get into it.
  stitcher_ = std::make_unique<LongCaptureStitcher>(services_.limits);
  hideOwnWindows();
  captureTimer_->start(kHideWaitMs, [this, path = b.path] { nextLongFrame(path); });
}

// One step of the long capture: read a frame, add it, scroll, then let the timer call this again.
// The host's event loop keeps running between frames.
void ScreenshotOverlay::nextLongFrame(const std::string& path) {
  const QImage frame = services_.capture->captureScreen();
  // The null test comes first, so the stitcher is never handed a null frame. A frame that cannot
  // be read ends the capture but not in vain: what was stitched before it is still taken and
  // saved.
  if (frame.isNull() || stitcher_->addFrame(frame) == LongCaptureStitcher::Next::kDone) {
    finishLongScreenshot(path);
    return;
  }
  // The wheel turns the page under the middle of the primary work area.
  QPoint centre;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) centre = primary->availableGeometry().center();
  services_.capture->scrollDown(centre, kScrollNotches);
  // The next frame waits until the page has had time to scroll after the wheel input.
  captureTimer_->start(kScrollWaitMs, [this, path] { nextLongFrame(path); });
}

void ScreenshotOverlay::finishLongScreenshot(const std::string& path) {
  bool saved = false;
  // The picture must be taken out before the stitcher is released on the next line.
  const QImage stitched = stitcher_->takeStitched();
  stitcher_.reset();
  if (!stitched.isNull()) {
    const auto name = CaptureFileName(path, kCaptureFolder, ".jpg", services_.now());
    saved = name && SaveJpeg(stitched, *name);
  }
  showOwnWindows();
  capturing_ = false;
  if (!saved) warn(kLongScreenshotFailedText);
}

}  // namespace ql::host
