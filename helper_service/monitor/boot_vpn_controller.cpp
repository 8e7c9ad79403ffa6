#include "helper_service/monitor/boot_vpn_controller.h"

#include "common/control_protocol.h"
#include "common/unique_fd.h"
#include "helper_service/control/start_profile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ql::helper {
namespace {

constexpr const char* kRemoveFailed = "boot_profile_remove_failed";
constexpr const char* kDirectoryFailed = "boot_profile_directory_failed";
constexpr const char* kPermissionsFailed = "boot_profile_permissions_failed";
constexpr const char* kWriteFailed = "boot_profile_write_failed";
constexpr const char* kNeedProfile = "connect_before_enabling_boot_vpn";
constexpr const char* kInvalidProfile = "invalid_boot_profile";

// Everything before the last '/', without trailing separators; empty when the
// path has no folder part.
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent.empty() ? std::string("/") : parent;
}

// Creates every missing level of `dir` with mode 0700; existing folders are
// left as they are.
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeFolders(ParentOf(dir))) return false;
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a rename or unlink in `dir` durable.
void SyncFolder(const std::string& dir) {
  UniqueFd fd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

}  // namespace

std::string LoadBootProfile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return {};
  std::string bytes;
  struct stat st {};
  bool ok = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size > 0 &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxBootProfileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    // Shorter than its size said: not the file we measured.
    ok = control::ReadExact(fd.get(), bytes.data(), bytes.size());
  }
  fd.reset();
  if (!ok || !ValidateStartProfile(bytes)) return {};
  return bytes;
}

Status WriteBootProfile(const std::string& path, const std::string& bytes) {
  const std::string parent = ParentOf(path);
  if (bytes.empty()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return Status::failure(kRemoveFailed);
    SyncFolder(parent);
    return {};
  }
  if (!MakeFolders(parent)) return Status::failure(kDirectoryFailed);

  const std::string temp = path + ".tmp";
  // A leftover from an interrupted write; O_EXCL below refuses anything that
  // still sits at this name (also a planted link).
  unlink(temp.c_str());
  UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return Status::failure(kWriteFailed);
  // The process umask may only have narrowed the mode; make it exactly 0600.
  if (fchmod(fd.get(), 0600) != 0) {
    fd.reset();
    unlink(temp.c_str());
    return Status::failure(kPermissionsFailed);
  }
  bool ok = control::WriteAll(fd.get(), bytes.data(), bytes.size()) && fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return Status::failure(kWriteFailed);
  }
  SyncFolder(parent);
  return {};
}

std::string BootProfileOwner(std::string_view profile) {
  constexpr std::string_view key = "\nOWNER=";
  auto at = profile.find(key);
  if (at == std::string_view::npos) return {};
  auto value = profile.substr(at + key.size());
  return std::string(value.substr(0, value.find('\n')));
}

BootVpnController::BootVpnController(std::string profilePath, BootVpnCallbacks callbacks,
                                     std::chrono::milliseconds period)
    : profilePath_(std::move(profilePath)), callbacks_(std::move(callbacks)), period_(period) {
  lastProfile_ = LoadBootProfile(profilePath_);
  enabled_ = !lastProfile_.empty();
  // A thread that cannot be started throws here and ends the service.
  thread_ = std::thread([this] { BootVpnThread(); });
}

BootVpnController::~BootVpnController() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status BootVpnController::AcceptStartProfile(std::string_view profile) {
  std::lock_guard lock(mutex_);
  // The socket checks this too; the controller never keeps or stores a
  // profile the boot thread could not replay.
  if (!ValidateStartProfile(profile)) return Status::failure(kInvalidProfile);
  std::string bytes(profile);
  if (enabled_) {
    if (Status written = WriteBootProfile(profilePath_, bytes); !written.ok()) return written;
  }
  paused_ = false;
  lastProfile_ = std::move(bytes);
  return callbacks_.start ? callbacks_.start(lastProfile_) : Status::failure("no engine");
}

Status BootVpnController::SetBootVpn(bool enable) {
  {
    std::lock_guard lock(mutex_);
    if (enable && lastProfile_.empty()) return Status::failure(kNeedProfile);
    Status written = WriteBootProfile(profilePath_, enable ? lastProfile_ : std::string());
    if (!written.ok()) return written;
    enabled_ = enable;
    if (enable) paused_ = false;
  }
  wake_.notify_all();
  return {};
}

std::string BootVpnController::GetBootVpn() {
  std::lock_guard lock(mutex_);
  return (enabled_ ? "1\n" : "0\n") + BootProfileOwner(lastProfile_);
}

void BootVpnController::PauseAndStopVpn() {
  std::lock_guard lock(mutex_);
  paused_ = true;
  if (callbacks_.stop) callbacks_.stop();
}

void BootVpnController::StopUnlessBootVpnEnabled() {
  std::lock_guard lock(mutex_);
  if (!enabled_ && callbacks_.stop) callbacks_.stop();
}

void BootVpnController::BootVpnThread() {
  std::unique_lock lock(mutex_);
  while (!shutdown_) {
    if (enabled_ && !paused_ && callbacks_.status && callbacks_.start) {
      const std::string state = callbacks_.status();
      if (state == control::state::kDisconnected || state == control::state::kError) {
        const Status started = callbacks_.start(lastProfile_);
        if (callbacks_.log) callbacks_.log(started.ok() ? "boot VPN: started" : "boot VPN: retry after failure");
      }
    }
    if (period_.count() > 0) {
      // Wakes early on a change of the flags; a spurious wake only checks again.
      wake_.wait_for(lock, period_);
    } else {
      // No period: check again at once, but let the other callers in.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }
}

}  // namespace ql::helper
