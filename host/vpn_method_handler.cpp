#include "host/vpn_method_handler.h"

#include "host/ui_log.h"

namespace ql::host {

void HandleVpnMethodCall(DesktopBridge&, const channel::MethodCall& call,
                         std::unique_ptr<channel::MethodResult> result) {
  UiLog("method=" + call.method);
  result->notImplemented();
}

std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow) {
  return std::make_unique<DesktopBridge>(messenger, mainWindow, &HandleVpnMethodCall);
}

}  // namespace ql::host
