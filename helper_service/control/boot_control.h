#pragma once
// What the control socket needs of the boot VPN controller. Every call runs
// under the controller's mutex, so a start from the socket, a boot start and a
// stop never overlap.

#include "common/status.h"

#include <string>
#include <string_view>

namespace ql::helper {

class BootControl {
 public:
  virtual ~BootControl() = default;

  // "start" with a profile that passed ValidateStartProfile: while the boot VPN
  // is enabled, write the profile as the boot profile (its error code ends the
  // request, nothing started); clear the paused flag; keep the profile as the
  // last profile; call the start callback. A failure's text is the reply's
  // error code.
  virtual Status AcceptStartProfile(std::string_view profile) = 0;
  // "BOOTVPNSET"; a failure's text is the reply's error code.
  virtual Status SetBootVpn(bool enable) = 0;
  // "BOOTVPNGET": "1\n" or "0\n" followed by the OWNER of the last profile.
  virtual std::string GetBootVpn() = 0;
  // "stop", the service stop and the end of the server loop: pause the
  // automatic starts and stop the engines.
  virtual void PauseAndStopVpn() = 0;
  // End of a client connection: stop the engines unless the boot VPN is
  // enabled; the paused flag is not changed.
  virtual void StopUnlessBootVpnEnabled() = 0;
};

}  // namespace ql::helper
