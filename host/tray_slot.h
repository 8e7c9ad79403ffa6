#pragma once
// One account as the tray and the floating buttons know it (at most 20).

#include <string>

namespace ql::host {

inline constexpr std::size_t kMaxTraySlots = 20;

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

}  // namespace ql::host
