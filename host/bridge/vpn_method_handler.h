#pragma once
// The "quilvpn/vpn" handler: every method the application calls on the host,
// answered at once or, for the helper-backed ones, by the helper worker.

#include "common/vpn_channel_args.h"
#include "host/bridge/desktop_bridge.h"

#include <memory>

namespace ql::host {

// Logs "method=<name>" to ui.log first, then answers exactly once.
void HandleVpnMethodCall(DesktopBridge& bridge, const channel::MethodCall& call,
                         std::unique_ptr<channel::MethodResult> result);

// Argument reading rules: the channel's (common/vpn_channel_args.h).
namespace args {
using channel::read::flag;
using channel::read::integer;
using channel::read::joined;
using channel::read::maps;
using channel::read::port;
using channel::read::text;
}  // namespace args

// The host the program runs with: settings, the Linux desktop, the helper
// client with pkexec for the install.
std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow,
                                              HostSettings* settings, HostPlatform* platform);

}  // namespace ql::host
