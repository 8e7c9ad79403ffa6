#pragma once
// The host's own per-user settings ("StartMinimized"). An interface so tests
// can use a double; the Linux implementation keeps them in an INI file under
// the user's configuration folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ql::host {

inline constexpr const char* kStartMinimized = "StartMinimized";

class HostSettings {
 public:
  virtual ~HostSettings() = default;
  // The value as an unsigned 32-bit number; none when missing or not a number.
  virtual std::optional<std::uint32_t> readDword(const std::string& name) = 0;
  // False when it could not be stored.
  virtual bool writeDword(const std::string& name, std::uint32_t value) = 0;
};

// $XDG_CONFIG_HOME/QuilVPN/host.ini (or ~/.config/...), section [QuilVPN].
std::unique_ptr<HostSettings> MakeIniHostSettings();
// The same at an explicit file path.
std::unique_ptr<HostSettings> MakeIniHostSettings(const std::string& path);

}  // namespace ql::host
