#pragma once
// The screenshot buttons ("shot_"): the one tool family whose work the host
// does itself. A tap captures the whole screen into "#notes" of the
// account's shared folder as a JPEG (once the double-click time has passed);
// a double click captures a long page: the page under the middle of the
// screen is scrolled with the wheel between captures and the frames are
// stitched; a 600 ms hold starts the account's screen recording (the other
// floating buttons hide, this one shows a red dot) and a tap on it stops it.
// The host's own buttons are hidden while a capture runs. The capture waits
// on timers, so the window and the tray stay responsive meanwhile; a second
// capture or a recording toggle is refused until it is done.

#include "host/overlays/long_capture.h"
#include "host/overlays/screen_capture.h"
#include "host/overlays/tool_overlay.h"

#include <memory>
#include <string>
#include <vector>

namespace ql::host {

// The texts of the two capture failures.
inline constexpr const char* kScreenshotFailedText = "Не удалось сохранить снимок экрана.";
inline constexpr const char* kLongScreenshotFailedText = "Не удалось собрать длинный снимок.";

// The host's windows hidden while a capture or a recording runs (besides
// the screenshot buttons themselves).
std::vector<const char*> ConcealedOverlayClasses();

class ScreenshotOverlay : public ToolOverlay {
 public:
  // Waits before the first capture, so the hidden windows are off the
  // screen, and after each scroll, so the page has moved.
  static constexpr qint64 kHideWaitMs = 120;
  static constexpr qint64 kScrollWaitMs = 600;
  // One scroll: five wheel notches toward the user.
  static constexpr int kScrollNotches = 5;

  ScreenshotOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics,
                    ScreenshotServices services);
  ~ScreenshotOverlay() override;

  void takeScreenshot(const ToolButton& button);
  void takeLongScreenshot(const ToolButton& button);
  void toggleRecording(const ToolButton& button);

  bool capturing() const { return capturing_; }
  // The account number whose screen recording runs, 0: none.
  int recordingAccount() const { return recordingAccount_; }

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
  void doubleClick(ToolButton& button) override;
  void longPress(ToolButton& button) override;
  bool wantsLongPress(const ToolButton& button) const override;
  void beforeHide() override;
  bool refresh(ToolButton& button, const OverlayTarget& target) override;

 private:
  void hideOwnWindows();
  void showOwnWindows();
  void recorded(int n, const std::string& clientId, bool recording);
  void finishScreenshot(const std::string& path);
  void nextLongFrame(const std::string& path);
  void finishLongScreenshot(const std::string& path);
  void warn(const char* text);

  ScreenshotServices services_;
  std::unique_ptr<ScreenCapture> ownCapture_;
  std::unique_ptr<OneShotTimer> captureTimer_;
  std::unique_ptr<LongCaptureStitcher> stitcher_;
  bool capturing_ = false;
  int recordingAccount_ = 0;
  std::string recordingClientId_;
  int generation_ = 0;
};

}  // namespace ql::host
