#pragma once

#include <QString>

#include <string_view>

namespace ql {

// The tunnel's state as the application shows it.
enum class VpnState { disconnected, connecting, connected, paused, error };

// Exact, case-sensitive comparison: "connecting", "connected", "paused",
// "error"; any other text (the empty one included) is disconnected.
VpnState vpnStateFromWord(const QString& word);
std::string_view vpnStateName(VpnState state);

}  // namespace ql
