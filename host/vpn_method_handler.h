#pragma once
// The "quilvpn/vpn" handler and the host object the program runs with.

#include <memory>

#include "host/desktop_bridge.h"

namespace ql::host {

// Answers every call: logs "method=<name>" to ui.log first.
void HandleVpnMethodCall(DesktopBridge& bridge, const channel::MethodCall& call,
                         std::unique_ptr<channel::MethodResult> result);

std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow);

}  // namespace ql::host
