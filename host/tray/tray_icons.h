#pragma once
// The tray: two notification-area icons per account (the VPN shield and the
// folder cloud), redrawn whenever the bridge announces a tray or status
// change; their tooltips, the single-click/double-click machine, the sync
// spinner and the menus whose commands go to the application on
// "quilvpn/tray". Owned by the `DesktopBridge`; UI thread only.

#include "app/core/state/timer_source.h"
#include "host/bridge/ui_change_notice.h"
#include "host/tray/notify_icon_host.h"
#include "host/tray/tray_icon_cache.h"

#include <memory>
#include <set>

namespace ql::host {

class DesktopBridge;

class TrayIcons {
 public:
  // Draws the current slots at once.
  TrayIcons(DesktopBridge& bridge, std::unique_ptr<NotifyIconHost> host, TimerSource& timers);
  // Removes every icon and stops both timers.
  ~TrayIcons();
  TrayIcons(const TrayIcons&) = delete;
  TrayIcons& operator=(const TrayIcons&) = delete;

  // Removes icons the state no longer has, draws every slot (or the stand-in
  // icon while the icons are hidden), then starts or stops the spinner.
  void refreshTray();
  void updateSlotTrayIcons(std::size_t index);
  void onTrayCallback(int iconId, TrayEvent event);
  // The menu of a slot (null: no slot) in the VPN or folder layout.
  void showTrayMenu(const TraySlot* slot, bool folder, int iconId);

  NotifyIconHost& host() { return *host_; }
  const TrayIconCache& cache() const { return cache_; }
  bool spinnerRunning() const { return spinnerRunning_; }
  int spinnerAngle() const { return spinnerAngle_; }

 private:
  void drawIcon(int iconId, const TrayIconImage& image, const QString& tooltip);
  void drawFolderIcon(std::size_t index);
  void drawStandIn();
  void onClickTimer();
  void onSpinnerTick();
  void carryOut(int item, const TraySlot* slot, bool folder);

  DesktopBridge& bridge_;
  std::unique_ptr<NotifyIconHost> host_;
  TrayIconCache cache_;
  std::set<int> icons_;  // icons added and not removed
  std::unique_ptr<OneShotTimer> clickTimer_;
  std::unique_ptr<OneShotTimer> spinnerTimer_;
  int pendingClickId_ = 0;
  bool spinnerRunning_ = false;
  int spinnerAngle_ = 0;
  UiChangeNotice::Subscription changes_;
};

}  // namespace ql::host
