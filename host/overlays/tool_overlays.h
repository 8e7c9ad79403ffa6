#pragma once
// The tool button families and the bridge's holder of all seven. Each kind
// is a small `ToolOverlay`:
// - remote access ("fs_"): green while the folder is shared, else blue; a
//   tap switches sharing ("fsToggle"); a right click opens a menu (open the
//   window, sharing, internet access: greyed while the folder is not
//   shared);
// - photo ("photo_"): a tap shoots once the double-click time has passed, a
//   double click shoots at once (one "photoAction"), a 600 ms hold scans;
// - notes ("notes_"): a tap pastes the clipboard into the folder;
// - voice ("voice_"): a tap starts or stops the account's voice note; one
//   account records at a time (red), the others' taps do nothing meanwhile,
//   and hiding the buttons stops the recording;
// - text note ("textnote_"): a tap opens the editor;
// - the folder launcher and the screenshot buttons (their own headers).
// The photo, notes, voice, text-note and screenshot buttons show the
// application's hint after a second of hovering.

#include "host/bridge/ui_change_notice.h"
#include "host/overlays/folder_launcher_overlay.h"
#include "host/overlays/screenshot_overlay.h"
#include "host/overlays/tool_overlay.h"
#include "host/tray/tray_model.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <vector>

namespace ql::host {

// The remote menu of a button: 1 open the window, 2 sharing on or off, 3
// internet access on or off (greyed unless the folder is shared). Fixed
// texts.
std::vector<TrayMenuItem> RemoteMenuItems(const ToolButton& button);

class RemoteOverlay : public ToolOverlay {
 public:
  RemoteOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);
  ~RemoteOverlay() override;
  // Non-blocking; its commands act for the account it was opened for.
  void showRemoteMenu(const ToolButton& button);
  QMenu* openMenu() const { return menu_.data(); }

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
  void rightClick(ToolButton& button) override;
  bool refresh(ToolButton& button, const OverlayTarget& target) override;

 private:
  QPointer<QMenu> menu_;
};

class PhotoOverlay : public ToolOverlay {
 public:
  PhotoOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
  void doubleClick(ToolButton& button) override;
  void longPress(ToolButton& button) override;
};

class NotesOverlay : public ToolOverlay {
 public:
  NotesOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
};

class TextNoteOverlay : public ToolOverlay {
 public:
  TextNoteOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
};

class VoiceOverlay : public ToolOverlay {
 public:
  VoiceOverlay(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);
  // The account number whose voice note runs, 0: none.
  int recordingAccount() const { return recordingAccount_; }

 protected:
  ToolLook lookOf(const ToolButton& button, bool pressed) const override;
  void tap(ToolButton& button) override;
  void beforeHide() override;

 private:
  void recorded(int n, const std::string& clientId, bool recording);

  int recordingAccount_ = 0;
  std::string recordingClientId_;
  // Replies to toggles sent before the buttons were last hidden are stale.
  int generation_ = 0;
};

// The seven families, owned by the bridge; they follow `HostUiState` on the
// `kOverlays` change.
class ToolOverlays {
 public:
  ToolOverlays(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics,
               ScreenshotServices screenshots);
  ~ToolOverlays();
  ToolOverlays(const ToolOverlays&) = delete;
  ToolOverlays& operator=(const ToolOverlays&) = delete;

  RemoteOverlay& remote() { return *remote_; }
  PhotoOverlay& photo() { return *photo_; }
  NotesOverlay& notes() { return *notes_; }
  VoiceOverlay& voice() { return *voice_; }
  TextNoteOverlay& textNote() { return *textNote_; }
  FolderLauncherOverlay& folderLauncher() { return *folderLauncher_; }
  ScreenshotOverlay& screenshot() { return *screenshot_; }
  // Every family, in the order above.
  std::vector<ToolOverlay*> all();

 private:
  void sync();

  std::unique_ptr<RemoteOverlay> remote_;
  std::unique_ptr<PhotoOverlay> photo_;
  std::unique_ptr<NotesOverlay> notes_;
  std::unique_ptr<VoiceOverlay> voice_;
  std::unique_ptr<TextNoteOverlay> textNote_;
  std::unique_ptr<FolderLauncherOverlay> folderLauncher_;
  std::unique_ptr<ScreenshotOverlay> screenshot_;
  UiChangeNotice::Subscription changes_;
};

}  // namespace ql::host
