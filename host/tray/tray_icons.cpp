/*
 * Keeps the desktop's tray icons in step with the bridge's state and turns clicks on them into
 * menus and commands. A state change leads to a full refresh, which takes each slot's look from
 * the tray model, its picture from the cache and hands both to the icon host. Events come back
 * from the host by icon identifier and are resolved to a slot of the current list. Two one-shot
 * timers drive the rest: one delays the single-click menu, the other turns the sync symbol.
 */
#include "host/tray/tray_icons.h"

#include "host/bridge/desktop_bridge.h"
#include "host/bridge/tray_calls.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <optional>

namespace ql::host {
namespace {

// Twelve steps of 30 degrees at 100 ms each make a full turn in about 1.2 seconds.
constexpr qint64 kSpinnerPeriodMs = 100;
constexpr int kSpinnerStep = 30;

}  // namespace

TrayIcons::TrayIcons(DesktopBridge& bridge, std::unique_ptr<NotifyIconHost> host, TimerSource& timers)
    : bridge_(bridge), host_(std::move(host)), clickTimer_(timers.makeTimer()), spinnerTimer_(timers.makeTimer()) {
  // The host wants its handler before the first icon, so this comes ahead of the first refresh.
  host_->setEventHandler([this](int iconId, TrayEvent event) { onTrayCallback(iconId, event); });
  changes_ = bridge_.uiChanges().subscribe([this](UiChange what) {
    if (what == UiChange::kTray || what == UiChange::kStatusWord) refreshTray();
  });
  refreshTray();
}

TrayIcons::~TrayIcons() {
  // The subscription goes first so that no refresh adds icons during the teardown. The timers'
  // callbacks use this object, and the icons can be removed only while the host still exists.
  changes_.reset();
  clickTimer_->stop();
  spinnerTimer_->stop();
  spinnerRunning_ = false;
  for (int id : icons_) host_->remove(id);
  icons_.clear();
  host_.reset();
}

void TrayIcons::refreshTray() {
  const HostUiState& ui = bridge_.ui();
  const std::vector<int> wanted = WantedTrayIcons(ui);
  for (auto it = icons_.begin(); it != icons_.end();) {
    if (std::find(wanted.begin(), wanted.end(), *it) == wanted.end()) {
      host_->remove(*it);
      it = icons_.erase(it);
    } else {
      ++it;
    }
  }
  if (ui.trayVisible) {
    for (std::size_t i = 0; i < ui.traySlots.size(); ++i) updateSlotTrayIcons(i);
  } else {
    drawStandIn();
  }
  // The spinner turns only while a visible slot syncs.
  const bool syncing = ui.trayVisible && std::any_of(ui.traySlots.begin(), ui.traySlots.end(),
                                                     [](const TraySlot& s) { return s.syncing; });
  if (syncing && !spinnerRunning_) {
    spinnerAngle_ = 0;
    spinnerRunning_ = true;
    // The timer fires once; each tick starts it again.
    spinnerTimer_->start(kSpinnerPeriodMs, [this] { onSpinnerTick(); });
  } else if (!syncing && spinnerRunning_) {
    spinnerTimer_->stop();
    spinnerRunning_ = false;
  }
}

void TrayIcons::updateSlotTrayIcons(std::size_t index) {
  const HostUiState& ui = bridge_.ui();
  if (!ui.trayVisible || index >= ui.traySlots.size()) return;
  const TraySlot& slot = ui.traySlots[index];
  const VpnTrayLook vpn = VpnLook(ui, slot, bridge_.statusWord());
  drawIcon(VpnIconId(index), cache_.vpn(vpn), TrayTooltip(slot.label, TrayText(ui, vpn.key)));
  drawFolderIcon(index);
}

void TrayIcons::drawFolderIcon(std::size_t index) {
  const HostUiState& ui = bridge_.ui();
  if (!ui.trayVisible || index >= ui.traySlots.size()) return;
  const TraySlot& slot = ui.traySlots[index];
  const FolderTrayLook folder = FolderLook(ui, slot, spinnerAngle_);
  drawIcon(FolderIconId(index), cache_.folder(folder), TrayTooltip(slot.label, TrayText(ui, folder.key)));
}

void TrayIcons::drawIcon(int iconId, const TrayIconImage& image, const QString& tooltip) {
  // Whether the desktop took it changes nothing here: a tray that comes
  // later picks the icon up by itself.
  host_->addOrModify(iconId, image, tooltip);
  icons_.insert(iconId);
}

void TrayIcons::drawStandIn() {
  const HostUiState& ui = bridge_.ui();
  const TraySlot slot = DefaultTraySlot(ui.vpnOwnedByOther);
  VpnTrayLook look = VpnLook(ui, slot, bridge_.statusWord());
  look.badge = 0;
  drawIcon(kStandInIconId, cache_.vpn(look), TrayTooltip(slot.label, TrayText(ui, look.key)));
}

void TrayIcons::onTrayCallback(int iconId, TrayEvent event) {
  switch (event) {
    case TrayEvent::kLeftClick:
      // The menu waits until no second click can follow.
      pendingClickId_ = iconId;
      clickTimer_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), [this] { onClickTimer(); });
      break;
    case TrayEvent::kLeftDoubleClick: {
      // Stopping the timer drops the menu that the first click of this double click had scheduled.
      clickTimer_->stop();
      pendingClickId_ = 0;
      std::optional<TraySlot> slot;
      // The lookup points into the bridge's list. The copy stays valid even if the activation
      // replaces that list.
      if (const TraySlot* s = SlotOfIcon(bridge_.ui(), iconId)) slot = *s;
      bridge_.activateSlot(slot ? &*slot : nullptr, IsFolderIcon(iconId));
      break;
    }
    case TrayEvent::kContextMenu:
      showTrayMenu(SlotOfIcon(bridge_.ui(), iconId), IsFolderIcon(iconId), iconId);
      break;
    case TrayEvent::kOther:
      break;
  }
}

void TrayIcons::onClickTimer() {
  // The identifier is cleared as it is taken, so one click opens one menu. The slot is looked up
  // now, not at the click, and the menu shows the present state.
  const int iconId = std::exchange(pendingClickId_, 0);
  if (iconId != 0) showTrayMenu(SlotOfIcon(bridge_.ui(), iconId), IsFolderIcon(iconId), iconId);
}

void TrayIcons::onSpinnerTick() {
  // A tick that comes after the spinner stopped neither draws nor starts the timer again.
  if (!spinnerRunning_) return;
  // After 330 comes 0, so the angle stays within 0 to 330.
  spinnerAngle_ = (spinnerAngle_ + kSpinnerStep) % 360;
  // Only the turning symbol changes: the VPN icons stay as they are, so a
  // desktop that is told of every new icon hears of the folder icons only.
  const HostUiState& ui = bridge_.ui();
  for (std::size_t i = 0; i < ui.traySlots.size(); ++i) {
    if (ui.traySlots[i].syncing) drawFolderIcon(i);
  }
  spinnerTimer_->start(kSpinnerPeriodMs, [this] { onSpinnerTick(); });
}

void TrayIcons::showTrayMenu(const TraySlot* slot, bool folder, int iconId) {
  auto items = TrayMenuItems(bridge_.ui(), slot, folder, bridge_.statusWord());
  // The command acts on the slot as the menu showed it, even when the list
  // changes while the menu is open.
  std::optional<TraySlot> shown;
  // The callback holds its own copy; with no slot it stays empty and the command gets null.
  if (slot != nullptr) shown = *slot;
  host_->showMenu(iconId, items,
                  [this, shown, folder](int item) { carryOut(item, shown ? &*shown : nullptr, folder); });
}

void TrayIcons::carryOut(int item, const TraySlot* slot, bool folder) {
  // Quitting goes straight to the bridge; the other commands are passed on as tray calls together
  // with the slot and the icon's kind.
  if (item == kMenuQuit) {
    bridge_.requestQuit();
    return;
  }
  TrayMenuCall(bridge_, item, slot, folder);
}

}  // namespace ql::host
