/*
 * Turns clicks in the tray menu, the floating buttons and the overlays into method calls on the
 * bridge's tray channel. A call goes out through send when no answer is wanted, or through
 * sendToggle when the application's reply has to come back as a bool. Photo and text note actions
 * bring the main window up before their call is sent. Nothing is stored here: the caller passes
 * the bridge, the client id and the callback each time.
 */
#include "host/bridge/tray_calls.h"

#include "common/vpn_channel_methods.h"
#include "host/bridge/record_toggle_result.h"

namespace ql::host {
namespace {

namespace tray = channel::tray;

channel::ChannelValue clientArgs(const std::string& clientId) { return channel::channelMap({{"clientId", clientId}}); }

void send(DesktopBridge& b, std::string_view method, const std::string& clientId) {
  b.trayChannel().invokeMethod(std::string(method), clientArgs(clientId));
}

// `state` runs at most once, because RecordToggleResult clears its callback before calling it. A
// result destroyed without a reply never runs it.
void sendToggle(DesktopBridge& b, std::string_view method, const std::string& clientId, StateCallback state) {
  b.trayChannel().invokeMethod(std::string(method), clientArgs(clientId),
                               std::make_unique<RecordToggleResult>(std::move(state)));
}

// Brings the window up first: "openedApp" tells the application whether it
// should send the window back afterwards.
void sendPhoto(DesktopBridge& b, std::string_view action, const std::string& clientId) {
  const bool openedApp = b.showMainWindow();
  b.trayChannel().invokeMethod(
      std::string(tray::kPhotoAction),
      channel::channelMap({{"clientId", clientId}, {"action", action}, {"openedApp", openedApp}}));
}

}  // namespace

// True means the id was known, not that the application acted on it. Without a slot the call still
// goes out, with an empty clientId.
bool TrayMenuCall(DesktopBridge& b, int menuId, const TraySlot* slot, bool folder) {
  const std::string clientId = slot != nullptr ? slot->clientId : std::string();
  switch (menuId) {
    case 1001:
    case 2004:
      send(b, tray::kToggle, clientId);
      return true;
    case 1002:
      // Sends nothing from here: the bridge gets the slot pointer itself, null included, and this
      // is the one case that uses `folder`.
      b.activateSlot(slot, folder);
      return true;
    case 2001:
      b.showMainWindow();
      return true;
    case 1004:
    case 2002:
      send(b, tray::kChangeServer, clientId);
      return true;
    case 1005:
    case 2003:
      send(b, tray::kRepair, clientId);
      return true;
    case 1006:
      send(b, tray::kFsToggle, clientId);
      return true;
    case 1007:
      send(b, tray::kRemoteToggle, clientId);
      return true;
    default:
      return false;
  }
}

void FolderLauncherAction(DesktopBridge& b, std::string_view method, std::string_view action,
                          const std::string& clientId, StateCallback state) {
  if (method == tray::kPhotoAction) {
    // The launcher's photo child has no action text of its own: it shoots.
    sendPhoto(b, action.empty() ? std::string_view("shoot") : action, clientId);
  } else if (method == tray::kVoiceToggle || method == tray::kRecordToggle) {
    // From here on the reply owns `state`, so the return must stay: the moved-from callback may
    // not reach the check at the end.
    sendToggle(b, method, clientId, std::move(state));
    return;
  } else {
    send(b, method, clientId);
  }
  // These methods have no on/off reply, so the button is told "off" without waiting for the
  // application. An empty callback is accepted.
  if (state) state(false);
}

void PhotoOverlayAction(DesktopBridge& b, std::string_view action, const std::string& clientId) {
  sendPhoto(b, action, clientId);
}

void NotesOverlayAction(DesktopBridge& b, const std::string& clientId) { send(b, tray::kNotesFromClipboard, clientId); }

void VoiceOverlayAction(DesktopBridge& b, const std::string& clientId, StateCallback state) {
  sendToggle(b, tray::kVoiceToggle, clientId, std::move(state));
}

void TextNoteOverlayAction(DesktopBridge& b, const std::string& clientId) {
  b.showMainWindow();
  // The reply (saved or not) is received and dropped.
  sendToggle(b, tray::kTextNote, clientId, [](bool) {});
}

void RecordOverlayAction(DesktopBridge& b, const std::string& clientId, StateCallback state) {
  sendToggle(b, tray::kRecordToggle, clientId, std::move(state));
}

void RemoteOverlayAction(DesktopBridge& b, std::string_view action, const std::string& clientId) {
  if (action == "open") {
    b.showMainWindow();
    return;
  }
  send(b, action, clientId);
}

}  // namespace ql::host
