#pragma once
// One account as the tray and the floating buttons know it (at most 20).

#include "common/vpn_channel_args.h"

#include <cstddef>
#include <string>

namespace ql::host {

inline constexpr std::size_t kMaxTraySlots = 20;
// The name the tray shows for a slot without a label, and the default slot's.
inline constexpr const char* kDefaultTrayLabel = "Quillon Link";

// The record the application sends with "setTraySlots", kept as it came.
using TraySlot = channel::TraySlotEntry;

// The slot the tray shows before the application sends its own: no client
// identifier, the program's name, and the tunnel counted as this account's
// unless another account runs it.
inline TraySlot DefaultTraySlot(bool vpnOwnedByOther) {
  TraySlot s;
  s.label = kDefaultTrayLabel;
  s.vpnOwner = !vpnOwnedByOther;
  return s;
}

}  // namespace ql::host
