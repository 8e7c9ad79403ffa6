#include "host/bridge/desktop_bridge.h"

#include "common/vpn_channel_methods.h"
#include "host/application/ui_log.h"
#include "host/bridge/host_events.h"
#include "host/overlays/floating_buttons.h"
#include "host/overlays/overlay_metrics.h"
#include "host/overlays/tool_overlays.h"
#include "host/tray/qt_notify_icon_host.h"
#include "host/tray/tray_icons.h"
#include "host/tray/tray_model.h"

#include <QCoreApplication>
#include <QEvent>

namespace ql::host {

// The UI thread's mailbox: state words and finished calls posted from the
// pipe reader and the worker arrive here as events.
class DesktopBridge::Mailbox : public QObject {
 public:
  explicit Mailbox(DesktopBridge* bridge) : bridge_(bridge) { setObjectName("QuilVpnMsgWnd"); }

  bool event(QEvent* e) override {
    if (e->type() == kStatusEventType) {
      bridge_->onStatusWord(static_cast<StatusEvent*>(e)->word);
      return true;
    }
    if (e->type() == kPendingResultEventType) {
      auto* p = static_cast<PendingResultEvent*>(e);
      if (p->pending) bridge_->onPendingResult(*p->pending);
      return true;
    }
    return QObject::event(e);
  }

 private:
  DesktopBridge* bridge_;
};

class DesktopBridge::StatusStream : public channel::StreamHandler {
 public:
  explicit StatusStream(DesktopBridge* bridge) : bridge_(bridge) {}
  std::optional<channel::ChannelError> onListen(const channel::ChannelValue&,
                                                std::unique_ptr<channel::EventSink> sink) override {
    bridge_->statusSink_ = std::move(sink);
    // A listener always starts from the current word.
    if (bridge_->statusSink_) bridge_->statusSink_->success(bridge_->statusWord_);
    return std::nullopt;
  }
  std::optional<channel::ChannelError> onCancel(const channel::ChannelValue&) override {
    bridge_->statusSink_.reset();
    return std::nullopt;
  }

 private:
  DesktopBridge* bridge_;
};

DesktopBridge::DesktopBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow, VpnHandler vpnHandler,
                             BridgeServices services)
    : messenger_(messenger),
      mainWindow_(mainWindow),
      statusWord_(channel::vpn_status::kDisconnected),
      services_(std::move(services)) {
  mailbox_ = std::make_unique<Mailbox>(this);
  // The reader posts state words; polling after an install sleeps on the
  // worker so the teardown can cut it short.
  helper_ = std::make_unique<HelperClient>(
      services_.helper, services_.launcher, [this](std::string word) { postStatusWord(std::move(word)); },
      [this](std::chrono::milliseconds d) { return worker_.sleepFor(d); });
  // The tray's icons exist from the start: the default slot's two icons.
  EnsureDefaultTraySlot(ui_);
  tray_ = std::make_unique<TrayIcons>(*this,
                                      services_.trayHost ? services_.trayHost() : std::make_unique<QtNotifyIconHost>(),
                                      services_.timers != nullptr ? *services_.timers : QtTimerSource::instance());
  TimerSource& timers = services_.timers != nullptr ? *services_.timers : QtTimerSource::instance();
  const OverlayMetrics& metrics =
      services_.overlayMetrics != nullptr ? *services_.overlayMetrics : SystemOverlayMetrics();
  floating_ = std::make_unique<FloatingButtons>(*this, timers, metrics);
  overlays_ = std::make_unique<ToolOverlays>(*this, timers, metrics, services_.screenshots);
  trayChannel_ = std::make_unique<channel::MethodChannel>(messenger_, std::string(channel::kTrayChannel));
  vpnChannel_ = std::make_unique<channel::MethodChannel>(messenger_, std::string(channel::kVpnChannel));
  if (!vpnHandler) {
    vpnHandler = [](DesktopBridge&, const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> r) {
      UiLogDebug("method=" + call.method);
      r->notImplemented();
    };
  }
  vpnChannel_->setMethodCallHandler([this, handler = std::move(vpnHandler)](const channel::MethodCall& call,
                                                                            std::unique_ptr<channel::MethodResult> r) {
    handler(*this, call, std::move(r));
  });
  statusChannel_ = std::make_unique<channel::EventChannel>(messenger_, std::string(channel::kVpnStatusChannel));
  statusChannel_->setStreamHandler(std::make_shared<StatusStream>(this));
}

DesktopBridge::~DesktopBridge() {
  // 1. The helper worker and the helper connection end first: nothing may
  //    post into the bridge once it starts going away.
  worker_.requestStop();
  helper_->Interrupt();
  worker_.stop();
  helper_->DisconnectHelper();
  // 2. The tool overlays, the floating buttons, then the tray: their
  //    windows and icons go, their timers stop.
  overlays_.reset();
  floating_.reset();
  tray_.reset();
  // 3. The mailbox: events still queued for it are dropped with their
  //    payloads (an unanswered call is then never answered).
  mailbox_.reset();
  // 4. State, then the channels: status, tray, vpn.
  statusSink_.reset();
  statusChannel_.reset();
  trayChannel_.reset();
  vpnChannel_.reset();
}

void DesktopBridge::postStatusWord(std::string word) {
  QCoreApplication::postEvent(mailbox_.get(), new StatusEvent(std::move(word)));
}

void DesktopBridge::postResult(std::unique_ptr<PendingResult> pending) {
  QCoreApplication::postEvent(mailbox_.get(), new PendingResultEvent(std::move(pending)));
}

void DesktopBridge::onStatusWord(const std::string& word) {
  statusWord_ = word;
  notifyUiChanged(UiChange::kStatusWord);
  // Every word is forwarded, also a repeated one.
  if (statusSink_) statusSink_->success(word);
}

void DesktopBridge::onPendingResult(PendingResult& p) {
  if (!p.result) return;
  if (p.isError) {
    p.result->error(p.code, p.message);
  } else {
    p.result->success(p.value);
  }
  p.result.reset();
}

bool DesktopBridge::showMainWindow() {
  QWidget* w = mainWindow_.data();
  if (w == nullptr) return false;
  const bool visible = w->isVisible();
  wasHiddenOnShow_ = !visible;
  const bool inFront = visible && !w->isMinimized() && w->isActiveWindow();
  w->show();
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->raise();
  w->activateWindow();
  QCoreApplication::postEvent(w, new QEvent(kRedrawEventType));
  return !inFront;
}

void DesktopBridge::requestQuit() {
  if (QWidget* w = mainWindow_.data()) QCoreApplication::postEvent(w, new QEvent(kQuitEventType));
}

void DesktopBridge::sendMainWindowBack() {
  QWidget* w = mainWindow_.data();
  if (w == nullptr) return;
  if (wasHiddenOnShow_) {
    w->hide();
  } else {
    w->showMinimized();
  }
}

void DesktopBridge::activateSlot(const TraySlot* slot, bool folder) {
  showMainWindow();
  if (trayChannel_ && slot != nullptr && !slot->clientId.empty()) {
    trayChannel_->invokeMethod(std::string(channel::tray::kActivateSlot),
                               channel::channelMap({{"clientId", slot->clientId}, {"target", folder ? "folder" : ""}}));
  }
}

void DesktopBridge::forwardLink(const std::string& link) {
  if (trayChannel_ && !link.empty()) {
    trayChannel_->invokeMethod(std::string(channel::tray::kOpenLink), channel::channelMap({{"url", link}}));
  }
}

}  // namespace ql::host
