#pragma once
// One account as the tray and the floating buttons know it (at most 20).

#include <cstddef>
#include <string>

namespace ql::host {

inline constexpr std::size_t kMaxTraySlots = 20;
// The name the tray shows for a slot without a label, and the default slot's.
inline constexpr const char* kDefaultTrayLabel = "Quillon Link";

struct TraySlot {
  int n = 1;  // the account's number as the application shows it
  std::string clientId;
  std::string label;
  bool vpnOwner = false;
  bool fsRunning = false;
  bool fsRemote = false;
  bool syncEnabled = true;
  bool syncing = false;
  friend bool operator==(const TraySlot&, const TraySlot&) = default;
};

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
