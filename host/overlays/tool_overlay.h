#pragma once
// What every tool button family has in common (remote access, photo, notes,
// voice, text note, folder launcher, screenshot): one round top-most button
// per account that the application switched on, stacked in the kind's
// column at the right edge of the screen or where the user dragged it
// (saved as prefix + client identifier); a drag starts beyond 6 pixels on
// either axis; a tap shows the darker look for 110 ms; a kind with a hint
// shows the application's text beside the button after a second of
// hovering. The buttons follow the kind's `OverlayState` in `HostUiState`
// (`sync`, run by `ToolOverlays` on the bridge's redraw hook). A kind
// subclasses `ToolOverlay` and says how its buttons look and what their
// gestures do. UI thread only.

#include "app/core/state/timer_source.h"
#include "host/bridge/host_ui_state.h"
#include "host/overlays/overlay_button_window.h"
#include "host/overlays/overlay_glyphs.h"
#include "host/overlays/overlay_hint.h"
#include "host/overlays/overlay_metrics.h"

#include <QPointer>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql::host {

class DesktopBridge;
class ToolOverlay;

// The object names of the tool button windows of each kind.
inline constexpr const char* kRemoteOverlayClass = "QuilRemoteOverlay";
inline constexpr const char* kPhotoOverlayClass = "QuilPhotoOverlay";
inline constexpr const char* kNotesOverlayClass = "QuilNotesOverlay";
inline constexpr const char* kVoiceOverlayClass = "QuilVoiceOverlay";
inline constexpr const char* kTextNoteOverlayClass = "QuilTextNoteOverlay";
inline constexpr const char* kFolderLauncherOverlayClass = "QuilFolderLauncherOverlay";
inline constexpr const char* kFolderLauncherChildClass = "QuilFolderLauncherChild";
inline constexpr const char* kScreenshotOverlayClass = "QuilScreenshotOverlay";

// A press held this long on a photo or screenshot button is a long press.
inline constexpr qint64 kToolLongPressMs = 600;

// What sets one kind apart, fixed per kind.
struct ToolKind {
  const char* windowClass;  // the buttons' object name
  const char* title;
  const char* hintClass;  // the hint's object name; null: the kind has no hint
  HintLayout hintLayout;
  std::string_view positionPrefix;
  int OverlayMetrics::*columnBottom;
  OverlayState HostUiState::*state;
  OverlayGestureRules rules;
};

// The window of one tool button; its family paints it and handles its
// gestures.
class ToolButtonWindow : public OverlayButtonWindow {
 public:
  ToolButtonWindow(ToolOverlay& family, const OverlayMetrics& metrics, TimerSource& timers);

 protected:
  QImage paintLook() override;
  void onPressed() override;
  bool wantsLongPress() const override;
  void onHoverEnter() override;
  void onHoverLeave() override;
  void onTap() override;
  void onLongPress() override;
  void onDoubleClick() override;
  void onDragged() override;
  void onRightClick() override;

 private:
  ToolOverlay& family_;
};

struct ToolButton {
  int n = 0;  // the account's number, 1 and up
  std::string clientId;
  std::string path;                      // screenshot: the shared folder; launcher: kept for comparison
  bool running = false, remote = false;  // remote access: folder shared, internet access on
  bool recording = false;                // voice and screenshot: this account records
  OverlayWindowPtr<ToolButtonWindow> window;
  // Folder launcher: the unfolded children.
  bool expanded = false;
  std::vector<OverlayWindowPtr<OverlayButtonWindow>> children;
  // Photo and screenshot: a tap waits this long for a second click.
  std::unique_ptr<OneShotTimer> clickTimer;
};

class ToolOverlay {
 public:
  ToolOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics, const ToolKind& kind);
  virtual ~ToolOverlay();
  ToolOverlay(const ToolOverlay&) = delete;
  ToolOverlay& operator=(const ToolOverlay&) = delete;

  // Shows, keeps or hides the buttons as the kind's state says.
  void sync();
  // One button per target. When the targets name the same accounts in the
  // same order with the same account count, the buttons stay where they are
  // (a kind may take the targets' other values); otherwise they are made
  // anew at their saved places or in the column.
  void showOverlayButtons(const std::vector<OverlayTarget>& targets, int accounts);
  void hideOverlayButtons();
  void paintOverlayButton(ToolButton& button);

  const ToolKind& kind() const { return kind_; }
  const std::vector<ToolButton>& buttons() const { return buttons_; }
  int accounts() const { return accounts_; }
  // The hint on screen, if any.
  OverlayHintWindow* hintWindow() const { return hint_.get(); }

 protected:
  // The button's look (`pressed`: the darker one).
  virtual ToolLook lookOf(const ToolButton& button, bool pressed) const = 0;
  virtual void tap(ToolButton& button) = 0;
  virtual void longPress(ToolButton&) {}
  virtual void doubleClick(ToolButton&) {}
  virtual void rightClick(ToolButton&) {}
  virtual bool wantsLongPress(const ToolButton&) const { return true; }
  // Before the buttons go, hidden or made anew.
  virtual void beforeHide() {}
  // Whether a kept button stands for the target (the account's number and
  // client identifier by default).
  virtual bool sameAccount(const ToolButton& button, const OverlayTarget& target) const;
  // A kept button takes what may change of its target; true when its look
  // changed.
  virtual bool refresh(ToolButton&, const OverlayTarget&) { return false; }

  ToolButton* find(const OverlayButtonWindow* window);
  std::vector<ToolButton>& buttonsForUpdate() { return buttons_; }
  DesktopBridge& bridge() { return bridge_; }
  TimerSource& timers() { return timers_; }
  const OverlayMetrics& metrics() const { return metrics_; }
  // Calls that answer later hold this and do nothing once it is gone (the
  // family was destroyed).
  std::weak_ptr<ToolOverlay*> lifetime() const { return self_; }

 private:
  friend class ToolButtonWindow;
  ToolLook windowLook(const ToolButtonWindow& window);
  void pressed(ToolButtonWindow& window);
  void hoverEnter(ToolButtonWindow& window);
  void hoverLeave(ToolButtonWindow& window);
  void dragged(ToolButtonWindow& window);
  void showOverlayHint(ToolButtonWindow& window);
  void dropHint();

  DesktopBridge& bridge_;
  TimerSource& timers_;
  const OverlayMetrics metrics_;
  const ToolKind& kind_;
  std::vector<ToolButton> buttons_;
  int accounts_ = 1;
  std::string hintText_;
  std::unique_ptr<OverlayHintWindow> hint_;
  std::unique_ptr<OneShotTimer> hoverTimer_;
  std::shared_ptr<ToolOverlay*> self_;
};

}  // namespace ql::host
