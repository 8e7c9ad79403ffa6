#pragma once
// What the tray shows, worked out from `HostUiState` and the VPN state word
// without any window: the texts with their built-in Russian fallbacks, the
// slot-list operations behind the "quilvpn/vpn" tray setters, each icon's
// state key, colour and badge, tooltips and the menus.

#include "host/bridge/host_ui_state.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace ql::host {

struct TrayColor {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const TrayColor&, const TrayColor&) = default;
};

inline constexpr TrayColor kTrayGreen{40, 200, 80};
inline constexpr TrayColor kTrayAmber{240, 180, 40};
inline constexpr TrayColor kTrayRed{220, 60, 60};
inline constexpr TrayColor kTrayGrey{150, 150, 150};
inline constexpr TrayColor kTrayBlue{80, 140, 247};

// The host's own text for a tray key; empty for a key it does not know.
std::string_view BuiltInTrayText(std::string_view key);
// The application's text for the key when it sent a non-empty one, else the
// built-in text.
std::string TrayText(const HostUiState& ui, std::string_view key);

// --- The slot list ---------------------------------------------------------

// Puts the default slot in place when the list is empty.
void EnsureDefaultTraySlot(HostUiState& ui);
// Installs the application's list (the first 20 slots). `accounts` of 0 or
// less counts the slots. A list that leaves no slot keeps the default slot,
// so there is always an icon to open the window and quit from.
void ApplyTraySlots(HostUiState& ui, std::vector<TraySlot> list, int accounts);
// The following return whether anything the tray draws changed.
bool ApplyTrayIconsVisible(HostUiState& ui, bool visible);
// Stored always; reaches the first slot only until the application has sent
// slots of its own.
bool ApplyFolderTray(HostUiState& ui, bool online, bool syncEnabled, bool syncing);
bool ApplyVpnOwnedByOther(HostUiState& ui, bool value);

// --- Icons -----------------------------------------------------------------

// The VPN icon of slot i is i + 1, its folder icon i + 101.
inline constexpr int kFolderIconBase = 101;
// While the icons are hidden one icon stays, so the window can still be
// opened and the program ended: a VPN icon that names no slot.
inline constexpr int kStandInIconId = 100;

inline int VpnIconId(std::size_t index) { return static_cast<int>(index) + 1; }
inline int FolderIconId(std::size_t index) { return static_cast<int>(index) + kFolderIconBase; }
inline bool IsFolderIcon(int iconId) { return iconId >= kFolderIconBase; }
// The slot an icon belongs to; null when the index is beyond the list.
const TraySlot* SlotOfIcon(const HostUiState& ui, int iconId);
// The icons the tray should show now, in drawing order.
std::vector<int> WantedTrayIcons(const HostUiState& ui);

struct VpnTrayLook {
  std::string key;
  TrayColor color;
  int badge = 0;  // 0: no badge
  friend bool operator==(const VpnTrayLook&, const VpnTrayLook&) = default;
};

struct FolderTrayLook {
  std::string key;
  TrayColor color;
  bool syncSymbol = false;
  int angle = 0;
  int badge = 0;
  friend bool operator==(const FolderTrayLook&, const FolderTrayLook&) = default;
};

// The slot's number when two or more accounts are known, else 0.
int TrayBadge(const HostUiState& ui, const TraySlot& slot);
VpnTrayLook VpnLook(const HostUiState& ui, const TraySlot& slot, std::string_view statusWord);
FolderTrayLook FolderLook(const HostUiState& ui, const TraySlot& slot, int spinnerAngle);
// "label — text" (the label, or "Quillon Link" when empty), cut to 127
// UTF-16 characters without splitting a surrogate pair.
QString TrayTooltip(const std::string& label, const std::string& text);

// --- Menus -----------------------------------------------------------------

inline constexpr int kMenuConnect = 1001;
inline constexpr int kMenuOpen = 1002;
inline constexpr int kMenuQuit = 1003;
inline constexpr int kMenuChangeServer = 1004;
inline constexpr int kMenuRepair = 1005;
inline constexpr int kMenuShare = 1006;
inline constexpr int kMenuWorld = 1007;

struct TrayMenuItem {
  enum Kind { kCommand, kTitle, kSeparator };
  Kind kind = kCommand;
  int id = 0;  // commands only
  std::string text;
  bool enabled = true;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

// The menu of a VPN icon (`folder` false) or a folder icon; `slot` may be
// null (an icon whose slot is gone, or the stand-in icon).
std::vector<TrayMenuItem> TrayMenuItems(const HostUiState& ui, const TraySlot* slot, bool folder,
                                        std::string_view statusWord);

}  // namespace ql::host
