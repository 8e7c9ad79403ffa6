#pragma once
// The host object: owner of the three channels with the application, the
// mailbox that brings results and state words to the UI thread, the VPN
// state word, the tray, the floating VPN buttons, the tool overlays and the
// helper worker. Created by the main window once the application's root view
// exists; destroyed before it.

#include "common/method_channel.h"
#include "host/application/host_platform.h"
#include "host/application/host_settings.h"
#include "host/bridge/host_ui_state.h"
#include "host/bridge/pending_result.h"
#include "host/bridge/ui_change_notice.h"
#include "host/bridge/worker_queue.h"
#include "host/helper/helper_client.h"
#include "host/overlays/screen_capture.h"
#include "host/tray/notify_icon_host.h"
#include "host/tray/tray_slot.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace ql {
class TimerSource;
}

namespace ql::host {

class FloatingButtons;
struct OverlayMetrics;
class ToolOverlays;
class TrayIcons;

// What the bridge works with besides the channels; any of them may be
// absent in tests (the handler then answers as for a failing system call).
struct BridgeServices {
  HostSettings* settings = nullptr;
  HostPlatform* platform = nullptr;
  HelperClientOptions helper;
  std::shared_ptr<HelperLauncher> launcher;
  // The notification area the tray draws into (the desktop's by default)
  // and the timers of its click delay and spinner (Qt's by default).
  std::function<std::unique_ptr<NotifyIconHost>()> trayHost;
  TimerSource* timers = nullptr;
  // The floating buttons' metrics (the primary screen's at first use by
  // default).
  const OverlayMetrics* overlayMetrics = nullptr;
  // The screen, the failure notice and the clock of the screenshot buttons
  // (the desktop's by default).
  ScreenshotServices screenshots;
};

class DesktopBridge {
 public:
  // Handles every "quilvpn/vpn" call on the UI thread; installed by the
  // bridge unless the caller gives its own.
  using VpnHandler =
      std::function<void(DesktopBridge&, const channel::MethodCall&, std::unique_ptr<channel::MethodResult>)>;

  DesktopBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow, VpnHandler vpnHandler = {},
                BridgeServices services = {});
  ~DesktopBridge();
  DesktopBridge(const DesktopBridge&) = delete;
  DesktopBridge& operator=(const DesktopBridge&) = delete;

  // From any thread: hand a state word or a finished call to the UI thread.
  void postStatusWord(std::string word);
  void postResult(std::unique_ptr<PendingResult> pending);

  // UI thread.
  const std::string& statusWord() const { return statusWord_; }
  bool showMainWindow();
  void sendMainWindowBack();
  void activateSlot(const TraySlot* slot, bool folder);
  // Hands a link (a deep link a later start received) to the application:
  // "openLink" {"url"} on "quilvpn/tray".
  void forwardLink(const std::string& link);
  // Asks the main window to end the host (the tray's quit item).
  void requestQuit();
  channel::MethodChannel& trayChannel() { return *trayChannel_; }
  WorkerQueue& worker() { return worker_; }
  HelperClient& helper() { return *helper_; }
  HostSettings* settings() const { return services_.settings; }
  HostPlatform* platform() const { return services_.platform; }
  HostUiState& ui() { return ui_; }
  // The redraw hook: whoever changes `ui()` or the state word announces it
  // here, and the tray, the floating buttons and the tool overlays redraw.
  UiChangeNotice& uiChanges() { return uiChanges_; }
  void notifyUiChanged(UiChange what) { uiChanges_.notify(what); }
  TrayIcons& tray() { return *tray_; }
  FloatingButtons& floating() { return *floating_; }
  ToolOverlays& overlays() { return *overlays_; }

 private:
  class Mailbox;
  class StatusStream;
  friend class Mailbox;
  friend class StatusStream;

  void onStatusWord(const std::string& word);
  void onPendingResult(PendingResult& pending);

  channel::ChannelMessenger& messenger_;
  QPointer<QWidget> mainWindow_;
  std::unique_ptr<channel::MethodChannel> vpnChannel_;
  std::unique_ptr<channel::MethodChannel> trayChannel_;
  std::unique_ptr<channel::EventChannel> statusChannel_;
  std::unique_ptr<channel::EventSink> statusSink_;
  bool wasHiddenOnShow_ = false;
  std::unique_ptr<QObject> mailbox_;
  std::string statusWord_;
  BridgeServices services_;
  HostUiState ui_;
  UiChangeNotice uiChanges_;
  std::unique_ptr<TrayIcons> tray_;
  std::unique_ptr<FloatingButtons> floating_;
  std::unique_ptr<ToolOverlays> overlays_;
  WorkerQueue worker_;
  std::unique_ptr<HelperClient> helper_;
};

}  // namespace ql::host
