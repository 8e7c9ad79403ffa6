#pragma once

#include "app/core/capture/quick_capture.h"
#include "app/core/state/lifetime.h"
#include "app/core/tray/tray_view.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace ql {

class AppLocalizations;
class FileServerControllers;
class SettingsServices;
class VpnPlatformChannel;

// What the quick actions work with: the settings (the slots, the clipboard
// formats, the language), every slot's file server (root folders, sync
// wake-ups), the host channel (messages and the voice state), the window's
// hooks and the capture tools. Owned by whoever makes the actions (the tray
// bridge), and outliving them.
struct OverlayActionsContext {
  SettingsServices& settings;
  FileServerControllers& files;
  VpnPlatformChannel& host;
  const TrayViewHooks& view;
  QuickCaptureTools tools;
  // The owner's token: an action that waited stops quietly once it went.
  LifeToken life;
};

// The quick actions behind the floating tool buttons and the tray: a text
// note, a voice note, the clipboard saved as files, a screenshot and a
// screen recording, each for one account slot (empty: the active one),
// saving into "#notes" at the top of that slot's shared folder, waking the
// slot's sync and reporting in one short message. In the background mode a
// message never shows inside the window; it goes to the host instead.
// No action throws.
class OverlayActions {
 public:
  OverlayActions(OverlayActionsContext& context, bool background) : context_(context), background_(background) {}

  bool background() const { return background_; }

  // True when a note was saved.
  QCoro::Task<bool> textNote(std::string slot);
  // True when a voice recording runs after the call. A press for one slot
  // never stops another slot's recording.
  QCoro::Task<bool> voiceToggle(std::string slot);
  QCoro::Task<void> clipboardToNotes(std::string slot);
  QCoro::Task<void> screenshot(std::string slot);
  // True when a screen recording runs after the call; a running recording
  // is stopped whatever the slot.
  QCoro::Task<bool> recordToggle(std::string slot);
  // Starts or stops the slot's file server, then sends the host the remote
  // button's configuration again; whether the server runs afterwards. No
  // message. Failures reach the caller.
  QCoro::Task<bool> fsToggle(std::string slot);
  // Starts the slot's file server when it is stopped; when it runs, turns
  // internet access over (by the user); then sends the host the remote
  // button's configuration again. A server that did not come up is left
  // alone. Whether internet access is on afterwards. No message. Failures
  // reach the caller.
  QCoro::Task<bool> remoteToggle(std::string slot);

  // Shows one message: in the window's snack bar unless in the background
  // mode or without pages, else handed to the host. Empty: nothing.
  void notify(const QString& text);

  // The slot, or the active slot when empty.
  std::string slotOf(const std::string& slot);
  // Whether the slot (the active one when empty) is an account slot of this
  // installation.
  bool isKnownSlot(const std::string& slot);
  // The slot's shared root folder; empty when it has none or the slot is no
  // account slot of this installation.
  std::string rootOf(const std::string& slot);
  // The catalogue for messages: the stored language, else the platform's,
  // else English.
  std::unique_ptr<AppLocalizations> l();

  // A free path for `name` in `folder`: the name itself, then "base (2).ext",
  // "base (3).ext", ... (a name whose only dot is its first character has no
  // extension). None when the folder cannot be looked into.
  static std::optional<std::string> uniqueDest(const std::string& folder, const std::string& name);
  // The file name a note is saved under: the last path component of the
  // editor's name ("../x.txt" and "a/x.txt" give "x.txt"), so a note never
  // lands outside "#notes"; none when that is no safe name (isSafeName).
  static std::optional<std::string> noteFileName(const std::string& name);

  // Starts a forced sync pass of the slot with the account's other devices,
  // not awaited.
  void wakeSync(const std::string& slot);

 private:
  bool gone() const { return context_.life.gone(); }

  OverlayActionsContext& context_;
  bool background_;
};

}  // namespace ql
