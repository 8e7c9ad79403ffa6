#pragma once
// The host's calls into the application on "quilvpn/tray": what each tray
// menu item, floating button and overlay button sends. Every call carries
// {"clientId"}; the bool replies of "voiceToggle" and "recordToggle" drive
// their buttons' on/off state through a RecordToggleResult.

#include "host/bridge/desktop_bridge.h"

#include <functional>
#include <string>
#include <string_view>

namespace ql::host {

using StateCallback = std::function<void(bool)>;

// Tray and floating-button menu items (1001 connect/disconnect, 1002 open,
// 1004 change server, 1005 repair, 1006 sharing, 1007 internet access;
// 2001 open the window, 2002 change server, 2003 repair, 2004
// connect/disconnect) and the floating button's tap (as 2004). False for an
// id that does nothing.
bool TrayMenuCall(DesktopBridge& bridge, int menuId, const TraySlot* slot, bool folder);

// The folder launcher's five children, in order.
struct LauncherChild {
  std::string_view method;
  std::string_view action;
  bool keepsState;
};
inline constexpr LauncherChild kFolderLauncherChildren[] = {
    {"notesFromClipboard", "", false}, {"screenshotCapture", "", false}, {"voiceToggle", "", true},
    {"photoAction", "shoot", false},   {"recordToggle", "", true},
};

void FolderLauncherAction(DesktopBridge& bridge, std::string_view method, std::string_view action,
                          const std::string& clientId, StateCallback state);
void PhotoOverlayAction(DesktopBridge& bridge, std::string_view action, const std::string& clientId);
void NotesOverlayAction(DesktopBridge& bridge, const std::string& clientId);
void VoiceOverlayAction(DesktopBridge& bridge, const std::string& clientId, StateCallback state);
void TextNoteOverlayAction(DesktopBridge& bridge, const std::string& clientId);
void RecordOverlayAction(DesktopBridge& bridge, const std::string& clientId, StateCallback state);
// "open" only shows the main window; any other action is sent as the method.
void RemoteOverlayAction(DesktopBridge& bridge, std::string_view action, const std::string& clientId);

}  // namespace ql::host
