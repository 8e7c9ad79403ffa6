#pragma once
// What the application told the host about its tray, floating buttons and
// tool overlays; the tray, button and overlay windows draw from it.

#include "host/tray/tray_slot.h"

#include <map>
#include <string>
#include <vector>

namespace ql::host {

struct OverlayTarget {
  int n = 0;
  std::string clientId;
  std::string path;                      // screenshot and folder-launcher targets
  bool owner = false;                    // floating VPN buttons
  bool running = false, remote = false;  // remote-access buttons
  friend bool operator==(const OverlayTarget&, const OverlayTarget&) = default;
};

struct OverlayState {
  bool shown = false;
  std::string hint;
  int accounts = 1;
  std::vector<OverlayTarget> targets;
};

struct HostUiState {
  bool vpnOwnedByOther = false;
  bool trayVisible = true;
  bool folderOnline = false;
  bool folderSyncEnabled = false;
  std::vector<TraySlot> traySlots{DefaultTraySlot(false)};  // until the application sends its own
  int trayAccounts = 1;
  bool slotsFromApp = false;
  std::map<std::string, std::string> trayTexts;
  OverlayState floating, remote, photo, notes, voice, textNote, screenshot, folderLauncher;
};

}  // namespace ql::host
