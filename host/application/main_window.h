#pragma once
// The host's one top-level window, titled "Quillon Link": it holds the
// application's root widget and the host object. Closing only hides it; the
// quit request (the tray's quit item) tears the host object down and ends
// the event loop with code 0. It becomes visible only after the first frame
// of the application has been rendered, minimised when "StartMinimized" says so,
// at the size and place it was left at (window_placement.h).

#include "app/app.h"
#include "host/application/host_settings.h"
#include "host/bridge/desktop_bridge.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ql::host {

inline constexpr const char* kMainWindowTitle = "Quillon Link";

using AppRootFactory = std::function<QWidget*(HostChannels&)>;
// Builds the bridge for the window (the real host installs its VPN handler).
using BridgeFactory = std::function<std::unique_ptr<DesktopBridge>(channel::ChannelMessenger&, QWidget*)>;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(channel::ChannelMessenger& messenger, std::vector<std::string> arguments, AppRootFactory appRoot,
             HostSettings& settings, BridgeFactory bridgeFactory = {});
  ~MainWindow() override;

  // How the application may ask for a relaunch (HostChannels::relaunch);
  // set before openWindow.
  void setRelaunch(std::function<Status()> relaunch) { hostChannels_.relaunch = std::move(relaunch); }
  // Creates the content (root widget, host object) and schedules the first
  // frame; false when the application gave no root widget.
  bool openWindow();
  DesktopBridge* bridge() const { return bridge_.get(); }
  bool quitting() const { return quitting_; }
  // The first show: minimised when "StartMinimized" is a non-zero number.
  void revealWindow();
  // Posts the quit request (as the tray's quit item does).
  void requestQuit();
  // Stores the window's size and place (also done on hide, on quit and
  // shortly after the user moved or resized it).
  void savePlacement();

 signals:
  void revealed();
  void tornDown();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void renderFirstFrame();
  void destroyContent();

  channel::ChannelMessenger& messenger_;
  HostChannels hostChannels_;
  AppRootFactory appRoot_;
  HostSettings& settings_;
  BridgeFactory bridgeFactory_;
  std::unique_ptr<DesktopBridge> bridge_;
  QWidget* root_ = nullptr;
  bool quitting_ = false;
  bool revealed_ = false;
  bool openMaximised_ = false;
  QTimer saveTimer_;
};

}  // namespace ql::host
