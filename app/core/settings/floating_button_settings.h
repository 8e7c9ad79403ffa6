#pragma once

#include "app/core/routing/button_targets.h"
#include "app/core/settings/setting.h"

#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

namespace ql {

class SettingsStore;

// Which floating buttons each account slot shows, and the target lists the
// desktop host needs to draw them and the tray icons. Lists are built afresh
// from the slot list and each slot's settings on every call; a record's "n"
// is the slot's position counted from 1 over every slot, so the host numbers
// buttons and icons by account.
//
// Before accounts existed the VPN, remote-access and screenshot flags were
// global; the first read of any of them (or of their target lists) turns a
// flag that was on into the same flag on for every slot, once per
// installation.
class FloatingButtonSettings {
 public:
  explicit FloatingButtonSettings(SettingsStore& repo) : repo_(repo) {}

  // ---- Per-slot flags (active slot, and the ForSlot form) ----
  bool getFloatingButton();
  QCoro::Task<void> setFloatingButton(bool on);
  bool getFloatingButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setFloatingButtonForSlot(std::string clientId, bool on);

  bool getRemoteFloatingButton();
  QCoro::Task<void> setRemoteFloatingButton(bool on);
  bool getRemoteFloatingButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setRemoteFloatingButtonForSlot(std::string clientId, bool on);

  bool getScreenshotButton();
  QCoro::Task<void> setScreenshotButton(bool on);
  bool getScreenshotButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setScreenshotButtonForSlot(std::string clientId, bool on);

  bool getPhotoButton();
  QCoro::Task<void> setPhotoButton(bool on);
  bool getPhotoButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setPhotoButtonForSlot(std::string clientId, bool on);

  bool getNotesButton();
  QCoro::Task<void> setNotesButton(bool on);
  bool getNotesButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setNotesButtonForSlot(std::string clientId, bool on);

  bool getVoiceButton();
  QCoro::Task<void> setVoiceButton(bool on);
  bool getVoiceButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setVoiceButtonForSlot(std::string clientId, bool on);

  bool getTextNoteButton();
  QCoro::Task<void> setTextNoteButton(bool on);
  bool getTextNoteButtonForSlot(std::string_view clientId);
  QCoro::Task<void> setTextNoteButtonForSlot(std::string clientId, bool on);

  // ---- Target lists ----
  // Capture buttons: one target for every slot whose flag is on and which
  // has a shared root folder.
  std::vector<ToolTarget> textNoteTargetsByAccount();
  std::vector<ToolTarget> voiceTargetsByAccount();
  std::vector<ToolTarget> notesTargetsByAccount();
  // As above; when no slot qualifies but the active slot is the legacy slot
  // with its flag on and a root folder, that one record.
  std::vector<ToolTarget> photoTargetsByAccount();
  std::vector<ToolTarget> screenshotTargetsByAccount();
  // Every slot with the VPN button on.
  std::vector<VpnFloatingSlot> vpnFloatingSlots();
  // Every slot with the remote-access button on.
  std::vector<RemoteFloatingSlot> remoteFloatingSlots();
  // One record per slot, in slot order, with no upper limit. Callers holding
  // one slot's live file-server state overwrite that slot's file-server
  // fields before sending the list.
  std::vector<TraySlot> macUtilsTraySlots();

  // Where the quick buttons appear, "both" when absent.
  std::string getButtonsPlace();
  // False exactly when the place is "tray".
  bool floatingButtonsAllowed();

 private:
  void ensureFloatingFlagsMigrated();
  bool flagForSlot(Setting<bool> flag, std::string_view clientId);
  QCoro::Task<void> setFlagForSlot(Setting<bool> flag, std::string clientId, bool on);
  std::vector<ToolTarget> toolTargets(Setting<bool> flag);
  std::vector<ToolTarget> toolTargetsWithLegacyFallback(Setting<bool> flag);

  SettingsStore& repo_;
  bool floatingFlagsMigrated_ = false;
};

}  // namespace ql
