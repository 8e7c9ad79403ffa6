#pragma once
// The boot VPN: when enabled, the last accepted start profile is kept in a
// protected file, the VPN is started from it when the service starts (before
// anyone signs in), it is started again whenever the engine is found
// "disconnected" or "error", and it keeps running when the desktop host
// leaves the control socket. A "stop" request pauses the automatic starts
// until the next start.
//
// The controller does not know the engines: it reaches them through four
// callbacks that the server loop binds to the engine manager. Its mutex is
// held across every callback, so a start from the socket, a boot start and a
// stop never run at the same time; it comes first in the service's lock order.

#include "common/control_protocol.h"
#include "helper_service/control/boot_control.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ql::helper {

struct BootVpnCallbacks {
  // Starts the engines from a start profile.
  std::function<Status(const std::string& profile)> start;
  std::function<void()> stop;
  // The engine state word.
  std::function<std::string()> status;
  // A line for the service log (tag "helper").
  std::function<void(const std::string& line)> log;
};

// A stored profile is a start profile, so the same limit holds.
inline constexpr std::size_t kMaxBootProfileBytes = control::kMaxStartProfileBytes;

// The profile stored at `path`, or empty when there is none, it is empty or
// larger than 16 MiB, cannot be read, is not a start profile
// (`ValidateStartProfile`), or could have
// been written by someone else: only a regular file owned by this process's
// user and not writable by group or others is read. A refused file is left
// on disk untouched.
std::string LoadBootProfile(const std::string& path);

// Replaces the profile at `path` (empty bytes delete it). The file is mode
// 0600; missing folders are created 0700. The new content goes to
// `path` + ".tmp" first and replaces the old file only by a rename after an
// fsync, so a crash keeps the old profile whole. A failure's text is an
// error code: "boot_profile_remove_failed", "boot_profile_directory_failed",
// "boot_profile_permissions_failed" or "boot_profile_write_failed".
Status WriteBootProfile(const std::string& path, const std::string& bytes);

// The OWNER value of a start profile: after the first "\nOWNER=", up to the
// next line feed or the end; empty when absent.
std::string BootProfileOwner(std::string_view profile);

class BootVpnController : public BootControl {
 public:
  static constexpr std::chrono::milliseconds kDefaultPeriod{5000};

  // Loads the profile file (a valid one turns the boot VPN on) and starts the
  // boot thread, whose first check runs at once.
  BootVpnController(std::string profilePath, BootVpnCallbacks callbacks,
                    std::chrono::milliseconds period = kDefaultPeriod);
  // Ends the boot thread after its current step; the engines are left as they are.
  ~BootVpnController() override;
  BootVpnController(const BootVpnController&) = delete;
  BootVpnController& operator=(const BootVpnController&) = delete;

  // "start": while enabled the profile file is rewritten first (its error
  // code ends the request, nothing started); the pause is cleared, the
  // profile becomes the last profile and the engines are started from it.
  Status AcceptStartProfile(std::string_view profile) override;
  // "BOOTVPNSET"; a failure's text is the error code.
  Status SetBootVpn(bool enable) override;
  // "BOOTVPNGET": "1\n" or "0\n" followed by the OWNER of the last profile.
  std::string GetBootVpn() override;
  // "stop", and the end of the server loop: pause the automatic starts and
  // stop the engines.
  void PauseAndStopVpn() override;
  // End of a client connection: stop the engines unless the boot VPN is on.
  void StopUnlessBootVpnEnabled() override;

 private:
  void BootVpnThread();

  const std::string profilePath_;
  const BootVpnCallbacks callbacks_;
  const std::chrono::milliseconds period_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string lastProfile_;
  bool enabled_ = false;
  bool paused_ = false;
  bool shutdown_ = false;
  std::thread thread_;  // last: started once every field above is ready
};

}  // namespace ql::helper
