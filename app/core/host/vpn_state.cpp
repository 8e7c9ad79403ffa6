/*
 * Maps state words to VpnState and back, so a new state needs a branch in both functions.
 */
#include "app/core/host/vpn_state.h"

namespace ql {

VpnState vpnStateFromWord(const QString& word) {
  if (word == QLatin1String("connecting")) return VpnState::connecting;
  if (word == QLatin1String("connected")) return VpnState::connected;
  if (word == QLatin1String("paused")) return VpnState::paused;
  if (word == QLatin1String("error")) return VpnState::error;
  // The word "disconnected" has no test of its own and also lands here.
  return VpnState::disconnected;
}

std::string_view vpnStateName(VpnState state) {
  switch (state) {
    case VpnState::disconnected:
      return "disconnected";
    case VpnState::connecting:
      return "connecting";
    case VpnState::connected:
      return "connected";
    case VpnState::paused:
      return "paused";
    case VpnState::error:
      return "error";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an unhandled state.
  return "disconnected";
}

}  // namespace ql
