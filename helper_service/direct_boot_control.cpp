#include "helper_service/direct_boot_control.h"

#include "common/control_protocol.h"

namespace ql::helper {

DirectBootControl::DirectBootControl(StartFn start, StopFn stop) : start_(std::move(start)), stop_(std::move(stop)) {}

std::string DirectBootControl::AcceptStartProfile(std::string_view profile) {
  std::lock_guard lock(mutex_);
  lastProfile_.assign(profile);
  return start_ ? start_(lastProfile_) : std::string();
}

std::string DirectBootControl::SetBootVpn(bool enable) {
  std::lock_guard lock(mutex_);
  if (enable) return std::string(ql::control::kNotSupported);
  return {};
}

std::string DirectBootControl::GetBootVpn() {
  std::lock_guard lock(mutex_);
  return "0\n" + ProfileOwner(lastProfile_);
}

void DirectBootControl::PauseAndStopVpn() {
  std::lock_guard lock(mutex_);
  if (stop_) stop_();
}

void DirectBootControl::StopUnlessBootVpnEnabled() {
  std::lock_guard lock(mutex_);
  if (stop_) stop_();
}

std::string ProfileOwner(std::string_view profile) {
  constexpr std::string_view needle = "\nOWNER=";
  auto pos = profile.find(needle);
  if (pos == std::string_view::npos) return {};
  auto start = pos + needle.size();
  auto end = profile.find('\n', start);
  return std::string(profile.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace ql::helper
