#pragma once
// A BootControl without the boot VPN: starts and stops the engines on the
// socket's requests, remembers the last start profile for "BOOTVPNGET", and
// refuses to enable the boot VPN. The service uses it while no boot VPN
// controller is built in.

#include <functional>
#include <mutex>
#include <string>

#include "helper_service/boot_control.h"

namespace ql::helper {

class DirectBootControl : public BootControl {
 public:
  using StartFn = std::function<std::string(const std::string& profile)>;
  using StopFn = std::function<void()>;

  DirectBootControl(StartFn start, StopFn stop);

  std::string AcceptStartProfile(std::string_view profile) override;
  std::string SetBootVpn(bool enable) override;
  std::string GetBootVpn() override;
  void PauseAndStopVpn() override;
  void StopUnlessBootVpnEnabled() override;

 private:
  std::mutex mutex_;
  StartFn start_;
  StopFn stop_;
  std::string lastProfile_;
};

// The OWNER value of a start profile: after the first "\nOWNER=", up to the
// next line feed or the end; empty when absent.
std::string ProfileOwner(std::string_view profile);

}  // namespace ql::helper
