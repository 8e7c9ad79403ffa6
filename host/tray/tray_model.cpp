/*
 * Decides what the tray shows, without touching the desktop. One group of functions writes
 * incoming news into the shared UI state, filling in a default slot where the list would be empty.
 * The other group reads that state and derives icon identifiers, colours, text keys, tooltips and
 * menu items. Looks carry a text key rather than a text, and the key is resolved last, so the
 * application's wording can replace the built-in one.
 */
#include "host/tray/tray_model.h"

#include "common/vpn_channel_methods.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ql::host {
namespace {

// Fallback texts by key. The looks and menus below use these same keys, so a key renamed in one
// place only would give an empty text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kBuiltInTexts{{
    {"vpnOff", "VPN выключен"},
    {"vpnOther", "VPN включён под другим аккаунтом"},
    {"vpnOn", "VPN подключён"},
    {"vpnConnecting", "VPN подключается…"},
    {"vpnError", "Ошибка VPN"},
    {"folderSyncing", "Моя папка — синхронизация…"},
    {"folderWorld", "Моя папка — доступ через интернет"},
    {"folderLocal", "Моя папка — раздача по сети"},
    {"folderOff", "Моя папка — раздача выключена"},
    {"menuOpen", "Открыть"},
    {"menuConnect", "Подключить"},
    {"menuDisconnect", "Отключить"},
    {"menuChangeServer", "Сменить сервер"},
    {"menuRepair", "Починить интернет"},
    {"menuShareOn", "Раздать по сети"},
    {"menuShareOff", "Выключить раздачу по сети"},
    {"menuWorldOn", "Доступ через интернет"},
    {"menuWorldOff", "Выключить доступ через интернет"},
    {"menuQuit", "Выход"},
}};

constexpr int kMaxTooltip = 127;  // UTF-16 code units

TrayMenuItem command(const HostUiState& ui, int id, std::string_view key, bool enabled = true) {
  return TrayMenuItem{TrayMenuItem::kCommand, id, TrayText(ui, key), enabled};
}

}  // namespace

std::string_view BuiltInTrayText(std::string_view key) {
  for (const auto& [k, text] : kBuiltInTexts) {
    if (k == key) return text;
  }
  return {};
}

std::string TrayText(const HostUiState& ui, std::string_view key) {
  // An empty text from the application counts as none and falls back to the built-in one.
  if (auto it = ui.trayTexts.find(std::string(key)); it != ui.trayTexts.end() && !it->second.empty()) {
    return it->second;
  }
  return std::string(BuiltInTrayText(key));
}

void EnsureDefaultTraySlot(HostUiState& ui) {
  if (ui.traySlots.empty()) ui.traySlots.push_back(DefaultTraySlot(ui.vpnOwnedByOther));
}

void ApplyTraySlots(HostUiState& ui, std::vector<TraySlot> list, int accounts) {
  // Slots beyond the limit are dropped from the end.
  if (list.size() > kMaxTraySlots) list.resize(kMaxTraySlots);
  // A count of zero or less means the length of the shortened list, which must be read before the
  // list is moved away. The default slot added afterwards is not counted, so an empty list with no
  // count gives 0 accounts and no badge.
  ui.trayAccounts = accounts > 0 ? accounts : static_cast<int>(list.size());
  ui.traySlots = std::move(list);
  EnsureDefaultTraySlot(ui);
}

bool ApplyTrayIconsVisible(HostUiState& ui, bool visible) {
  if (ui.trayVisible == visible) return false;
  ui.trayVisible = visible;
  if (visible) EnsureDefaultTraySlot(ui);
  return true;
}

bool ApplyFolderTray(HostUiState& ui, bool online, bool syncEnabled, bool syncing) {
  ui.folderOnline = online;
  ui.folderSyncEnabled = syncEnabled;
  // Once the slots come from the application, this news no longer overwrites them; only the two
  // folder flags above are kept. The result tells whether a slot was written, not whether a value
  // differs.
  if (ui.slotsFromApp || ui.traySlots.empty()) return false;
  TraySlot& first = ui.traySlots.front();
  first.fsRunning = online;
  first.fsRemote = online;
  first.syncEnabled = syncEnabled;
  first.syncing = syncing;
  return true;
}

bool ApplyVpnOwnedByOther(HostUiState& ui, bool value) {
  if (ui.vpnOwnedByOther == value) return false;
  ui.vpnOwnedByOther = value;
  return true;
}

// The result points into the state's list and is good only until that list changes. Null means
// that the icon belongs to no current slot.
const TraySlot* SlotOfIcon(const HostUiState& ui, int iconId) {
  if (iconId <= 0) return nullptr;
  // VPN icons count from 1, so icon 3 is slot index 2; folder icons count from their base, so the
  // base itself is index 0.
  const auto index = static_cast<std::size_t>(IsFolderIcon(iconId) ? iconId - kFolderIconBase : iconId - 1);
  return index < ui.traySlots.size() ? &ui.traySlots[index] : nullptr;
}

std::vector<int> WantedTrayIcons(const HostUiState& ui) {
  if (!ui.trayVisible) return {kStandInIconId};
  std::vector<int> ids;
  for (std::size_t i = 0; i < ui.traySlots.size(); ++i) {
    ids.push_back(VpnIconId(i));
    ids.push_back(FolderIconId(i));
  }
  return ids;
}

// With fewer than two accounts there is nothing to tell apart, so the badge is 0 and is not drawn.
int TrayBadge(const HostUiState& ui, const TraySlot& slot) { return ui.trayAccounts >= 2 ? slot.n : 0; }

VpnTrayLook VpnLook(const HostUiState& ui, const TraySlot& slot, std::string_view word) {
  namespace status = channel::vpn_status;
  // Grey and "off" stand for any status word not matched below.
  VpnTrayLook look{"vpnOff", kTrayGrey, TrayBadge(ui, slot)};
  // A slot that does not own the VPN stays grey whatever the status word is. It mentions another
  // account only when there are at least two.
  if (!slot.vpnOwner) {
    if (ui.trayAccounts >= 2) look.key = "vpnOther";
  } else if (word == status::kConnected) {
    look.key = "vpnOn";
    look.color = kTrayGreen;
  } else if (word == status::kConnecting) {
    look.key = "vpnConnecting";
    look.color = kTrayAmber;
  } else if (word == status::kError) {
    look.key = "vpnError";
    look.color = kTrayRed;
  }
  return look;
}

FolderTrayLook FolderLook(const HostUiState& ui, const TraySlot& slot, int spinnerAngle) {
  // The symbol follows whether sync is enabled, not whether it is running: an idle folder shows it
  // at angle 0.
  FolderTrayLook look{"folderOff", kTrayGrey, slot.syncEnabled, 0, TrayBadge(ui, slot)};
  // Syncing comes before sharing, so a folder doing both is blue, not green.
  if (slot.syncing) {
    look.key = "folderSyncing";
    look.color = kTrayBlue;
    look.angle = spinnerAngle;
  } else if (slot.fsRunning) {
    look.key = slot.fsRemote ? "folderWorld" : "folderLocal";
    look.color = kTrayGreen;
  }
  return look;
}

QString TrayTooltip(const std::string& label, const std::string& text) {
  QString tip = QString::fromStdString(label.empty() ? std::string(kDefaultTrayLabel) : label) +
                QStringLiteral(" \u2014 ") + QString::fromStdString(text);
  if (tip.size() > kMaxTooltip) {
    qsizetype cut = kMaxTooltip;
    // A character outside the basic plane takes two code units. If unit 127 is the first half of
    // one, the cut moves to 126 so that no lone half remains.
    if (tip.at(cut - 1).isHighSurrogate()) --cut;
    tip.truncate(cut);
  }
  return tip;
}

std::vector<TrayMenuItem> TrayMenuItems(const HostUiState& ui, const TraySlot* slot, bool folder,
                                        std::string_view word) {
  namespace status = channel::vpn_status;
  // Connecting counts as on, so the menu already offers to disconnect. A slot that does not own
  // the VPN is offered a connection even while another account is connected; with no slot, the
  // status word alone decides.
  const bool vpnOn = (word == status::kConnected || word == status::kConnecting) && (slot == nullptr || slot->vpnOwner);
  std::vector<TrayMenuItem> items;
  // The account's name heads the menu only when there are several accounts to tell apart.
  if (slot != nullptr && ui.trayAccounts >= 2 && !slot->label.empty()) {
    items.push_back({TrayMenuItem::kTitle, 0, slot->label, false});
    items.push_back({TrayMenuItem::kSeparator, 0, {}, true});
  }
  items.push_back(command(ui, kMenuOpen, "menuOpen"));
  if (folder) {
    const bool shared = slot != nullptr && slot->fsRunning;
    const bool remote = slot != nullptr && slot->fsRemote;
    items.push_back(command(ui, kMenuShare, shared ? "menuShareOff" : "menuShareOn"));
    // Internet access can be chosen only while the folder is shared; otherwise the item is shown
    // disabled.
    items.push_back(command(ui, kMenuWorld, remote ? "menuWorldOff" : "menuWorldOn", shared));
  } else {
    // The identifier is the same for both texts; only the wording follows the state.
    items.push_back(command(ui, kMenuConnect, vpnOn ? "menuDisconnect" : "menuConnect"));
    items.push_back(command(ui, kMenuChangeServer, "menuChangeServer"));
    items.push_back(command(ui, kMenuRepair, "menuRepair"));
  }
  items.push_back({TrayMenuItem::kSeparator, 0, {}, true});
  items.push_back(command(ui, kMenuQuit, "menuQuit"));
  return items;
}

}  // namespace ql::host
