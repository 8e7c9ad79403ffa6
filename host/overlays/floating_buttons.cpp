#include "host/overlays/floating_buttons.h"

#include "common/vpn_channel_methods.h"
#include "host/bridge/desktop_bridge.h"
#include "host/bridge/tray_calls.h"
#include "host/overlays/overlay_painter.h"
#include "host/overlays/overlay_placement.h"
#include "host/tray/popup_menu.h"

#include <QCursor>

#include <algorithm>

namespace ql::host {

VpnButtonWindow::VpnButtonWindow(FloatingButtons& family, const OverlayMetrics& metrics, TimerSource& timers)
    : OverlayButtonWindow(kVpnButtonClass, QStringLiteral("QuilVPN"), metrics,
                          {OverlayGestureRules::Drag::kDistance, kFloatingLongPressMs, false}, timers),
      family_(family) {}

QImage VpnButtonWindow::paintLook() { return family_.lookOf(*this); }
void VpnButtonWindow::onTap() { family_.onTap(*this); }
void VpnButtonWindow::onLongPress() { family_.onLongPress(*this); }
void VpnButtonWindow::onDragged() { family_.onDragged(*this); }
void VpnButtonWindow::onRightClick() { family_.onRightClick(*this); }

std::vector<TrayMenuItem> FloatingButtonMenuItems(const FloatingButton* button, std::string_view statusWord) {
  namespace status = channel::vpn_status;
  const bool vpnOn =
      (button == nullptr || button->owner) && (statusWord == status::kConnected || statusWord == status::kConnecting);
  // Fixed texts: the application has no say in this menu.
  return {
      {TrayMenuItem::kCommand, 2004, vpnOn ? "Выключить VPN" : "Включить VPN", true},
      {TrayMenuItem::kSeparator, 0, {}, true},
      {TrayMenuItem::kCommand, 2001, "Открыть Quillon Link", true},
      {TrayMenuItem::kCommand, 2002, "Сменить сервер", true},
      {TrayMenuItem::kCommand, 2003, "Починить интернет", true},
  };
}

FloatingButtons::FloatingButtons(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics)
    : bridge_(bridge), timers_(timers), metrics_(metrics) {
  changes_ = bridge_.uiChanges().subscribe([this](UiChange what) {
    if (what == UiChange::kFloating) {
      sync();
    } else if (what == UiChange::kStatusWord) {
      for (FloatingButton& b : buttons_) paintFloatingButton(b);
    }
  });
  sync();
}

FloatingButtons::~FloatingButtons() {
  changes_.reset();
  delete menu_.data();
  destroyFloatingButtons();
}

void FloatingButtons::sync() {
  const OverlayState& state = bridge_.ui().floating;
  if (state.shown) {
    createFloatingButtons(state.targets, state.accounts);
  } else {
    destroyFloatingButtons();
  }
}

void FloatingButtons::createFloatingButtons(const std::vector<OverlayTarget>& targets, int accounts) {
  const bool same =
      targets.size() == buttons_.size() && accounts == accounts_ &&
      std::equal(targets.begin(), targets.end(), buttons_.begin(), [](const OverlayTarget& t, const FloatingButton& b) {
        return t.n == b.n && t.clientId == b.clientId;
      });
  if (same) {
    // The same accounts: a button the user dragged stays where it is.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      buttons_[i].owner = targets[i].owner;
      paintFloatingButton(buttons_[i]);
    }
    return;
  }
  destroyFloatingButtons();
  accounts_ = accounts;
  if (targets.empty()) return;

  std::vector<std::optional<QPoint>> saved;
  for (const OverlayTarget& t : targets) {
    saved.push_back(LoadOverlayPosition(bridge_.settings(), kVpnPositionPrefix, t.clientId));
  }
  const std::vector<QPoint> places =
      PlaceOverlayColumn(saved, ScreenLayout::current(), OverlayColumn::of(metrics_, metrics_.vpnColumnBottom));
  buttons_.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    FloatingButton b;
    b.n = targets[i].n;
    b.clientId = targets[i].clientId;
    b.owner = targets[i].owner;
    b.window.reset(new VpnButtonWindow(*this, metrics_, timers_));
    buttons_.push_back(std::move(b));
    // Painted once it is in the list, so it knows its account.
    buttons_.back().window->showAt(places[i]);
  }
}

void FloatingButtons::destroyFloatingButtons() {
  // Each window is retired first: a window deleted later (it is inside one
  // of its own events) reports nothing more.
  std::vector<FloatingButton> gone = std::move(buttons_);
  buttons_.clear();
  gone.clear();
}

void FloatingButtons::paintFloatingButton(FloatingButton& button) {
  if (button.window) button.window->repaintLook();
}

QImage FloatingButtons::lookOf(const VpnButtonWindow& window) {
  const FloatingButton* b = find(&window);
  const std::string_view word =
      b != nullptr && b->owner ? std::string_view(bridge_.statusWord()) : channel::vpn_status::kDisconnected;
  const int badge = b != nullptr && accounts_ >= 2 ? b->n : 0;
  return DrawVpnButton(metrics_, word, window.pressedLook(), badge);
}

FloatingButton* FloatingButtons::find(const VpnButtonWindow* window) {
  auto it = std::find_if(buttons_.begin(), buttons_.end(),
                         [window](const FloatingButton& b) { return b.window.get() == window; });
  return it == buttons_.end() ? nullptr : &*it;
}

void FloatingButtons::onTap(VpnButtonWindow& window) {
  window.showPressedLook();
  const FloatingButton* b = find(&window);
  TraySlot slot;
  if (b != nullptr) slot.clientId = b->clientId;
  TrayMenuCall(bridge_, 2004, &slot, false);
}

void FloatingButtons::onLongPress(VpnButtonWindow& window) {
  window.showPressedLook();
  showFloatingButtonMenu(find(&window));
}

void FloatingButtons::onDragged(VpnButtonWindow& window) {
  if (const FloatingButton* b = find(&window)) {
    SaveOverlayPosition(bridge_.settings(), kVpnPositionPrefix, b->clientId, window.pos());
  }
}

void FloatingButtons::onRightClick(VpnButtonWindow& window) { showFloatingButtonMenu(find(&window)); }

void FloatingButtons::showFloatingButtonMenu(const FloatingButton* button) {
  // The commands act for the account the menu was opened for, even when the
  // buttons are made anew meanwhile.
  std::optional<TraySlot> slot;
  if (button != nullptr) {
    slot.emplace();
    slot->clientId = button->clientId;
  }
  delete menu_.data();
  menu_ = PopupMenu(
      FloatingButtonMenuItems(button, bridge_.statusWord()),
      [this, slot](int item) { TrayMenuCall(bridge_, item, slot ? &*slot : nullptr, false); }, QCursor::pos());
}

}  // namespace ql::host
