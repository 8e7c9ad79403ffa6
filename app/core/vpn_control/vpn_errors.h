#pragma once

// The three failures of the VPN controller. Screens tell them apart by type
// and show their own message; the text of each is for logs.

#include <stdexcept>
#include <string>

namespace ql {

// Another account slot owns the running tunnel.
class VpnOwnedByOtherAccount : public std::runtime_error {
 public:
  explicit VpnOwnedByOtherAccount(std::string owner)
      : std::runtime_error("VPN is already connected under another account"), ownerSlot(std::move(owner)) {}
  // The client identifier of the slot that owns the tunnel.
  std::string ownerSlot;
};

// The host could not reach or install the helper service.
class VpnPermissionDenied : public std::runtime_error {
 public:
  VpnPermissionDenied() : std::runtime_error("VPN permission was denied by the user") {}
};

// An automatic or group choice found no server it may use.
class VpnNoServersInScope : public std::runtime_error {
 public:
  VpnNoServersInScope() : std::runtime_error("no eligible servers in the selected scope") {}
};

}  // namespace ql
