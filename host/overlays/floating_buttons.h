#pragma once
// The floating VPN buttons: one round, top-most button per account at the
// right edge of the screen, coloured by the account's VPN state. A tap sends
// "toggle" for its account, a long press (450 ms) or a right click opens its
// VPN menu, a drag moves it and saves where it was left ("vpn_" + client
// identifier). They follow `HostUiState::floating` and the VPN state word
// through the bridge's redraw hook. Owned by the `DesktopBridge`; UI thread
// only.

#include "app/core/state/timer_source.h"
#include "host/bridge/host_ui_state.h"
#include "host/bridge/ui_change_notice.h"
#include "host/overlays/overlay_button_window.h"
#include "host/overlays/overlay_metrics.h"
#include "host/tray/tray_model.h"

#include <QMenu>
#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

namespace ql::host {

class DesktopBridge;
class FloatingButtons;

inline constexpr std::string_view kVpnPositionPrefix = "vpn_";
inline constexpr qint64 kFloatingLongPressMs = 450;
// The object name of every VPN button window.
inline constexpr const char* kVpnButtonClass = "QuilVpnOverlayWnd";

// One VPN button's window: its family paints it and handles its gestures.
class VpnButtonWindow : public OverlayButtonWindow {
 public:
  VpnButtonWindow(FloatingButtons& family, const OverlayMetrics& metrics, TimerSource& timers);

 protected:
  QImage paintLook() override;
  void onTap() override;
  void onLongPress() override;
  void onDragged() override;
  void onRightClick() override;

 private:
  FloatingButtons& family_;
};

struct FloatingButton {
  int n = 0;  // the account's number, 1 and up
  std::string clientId;
  bool owner = false;  // this account runs the tunnel: only then the colour follows the state
  OverlayWindowPtr<VpnButtonWindow> window;
};

// The menu of a button (null: none): connect or disconnect (2004), then
// open the window (2001), change server (2002) and repair (2003). "VPN on"
// needs the state word "connected" or "connecting" and a button that owns
// the tunnel (or no button).
std::vector<TrayMenuItem> FloatingButtonMenuItems(const FloatingButton* button, std::string_view statusWord);

class FloatingButtons {
 public:
  FloatingButtons(DesktopBridge& bridge, TimerSource& timers, const OverlayMetrics& metrics);
  ~FloatingButtons();
  FloatingButtons(const FloatingButtons&) = delete;
  FloatingButtons& operator=(const FloatingButtons&) = delete;

  // Shows one button per target. When the targets name the same accounts in
  // the same order with the same account count, the buttons stay where they
  // are and only take the new owner flags; otherwise they are made anew in
  // the column (or at their saved places).
  void createFloatingButtons(const std::vector<OverlayTarget>& targets, int accounts);
  void destroyFloatingButtons();
  void paintFloatingButton(FloatingButton& button);
  // Non-blocking; its commands act for the button's account ("" for none).
  void showFloatingButtonMenu(const FloatingButton* button);

  const std::vector<FloatingButton>& buttons() const { return buttons_; }
  int accounts() const { return accounts_; }
  // The menu on screen, if any.
  QMenu* openMenu() const { return menu_.data(); }

 private:
  friend class VpnButtonWindow;
  FloatingButton* find(const VpnButtonWindow* window);
  QImage lookOf(const VpnButtonWindow& window);
  void onTap(VpnButtonWindow& window);
  void onLongPress(VpnButtonWindow& window);
  void onDragged(VpnButtonWindow& window);
  void onRightClick(VpnButtonWindow& window);
  void sync();

  DesktopBridge& bridge_;
  TimerSource& timers_;
  const OverlayMetrics metrics_;
  std::vector<FloatingButton> buttons_;
  int accounts_ = 1;
  QPointer<QMenu> menu_;
  UiChangeNotice::Subscription changes_;
};

}  // namespace ql::host
