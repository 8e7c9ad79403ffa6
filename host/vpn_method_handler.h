#pragma once
// The "quilvpn/vpn" handler: every method the application calls on the host,
// answered at once or, for the helper-backed ones, by the helper worker.

#include "host/desktop_bridge.h"

#include <memory>

namespace ql::host {

// Logs "method=<name>" to ui.log first, then answers exactly once.
void HandleVpnMethodCall(DesktopBridge& bridge, const channel::MethodCall& call,
                         std::unique_ptr<channel::MethodResult> result);

// Argument reading rules. Arguments that are not a map count as a map with
// no keys; a key of another kind counts as missing.
namespace args {
std::string text(const channel::ChannelValue& a, std::string_view key);
// Text elements of a list joined with ",", the separator written only when
// the text so far is not empty; other elements skipped.
std::string joined(const channel::ChannelValue& a, std::string_view key);
bool flag(const channel::ChannelValue& a, std::string_view key, bool def);
std::int32_t integer(const channel::ChannelValue& a, std::string_view key, std::int32_t def);
// A 32-bit integer, or the low 32 bits of a 64-bit one.
std::int32_t port(const channel::ChannelValue& a, std::string_view key, std::int32_t def);
std::vector<const channel::ChannelValue*> maps(const channel::ChannelValue& a, std::string_view key);
}  // namespace args

// The host the program runs with: settings, the Linux desktop, the helper
// client with pkexec for the install.
std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow,
                                              HostSettings* settings, HostPlatform* platform);

}  // namespace ql::host
