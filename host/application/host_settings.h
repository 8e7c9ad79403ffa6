#pragma once
// The host's own per-user settings ("StartMinimized") and the places of its
// floating buttons. An interface so tests can use a double; the Linux
// implementation keeps them in an INI file under the user's configuration
// folder.

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ql::host {

inline constexpr const char* kStartMinimized = "StartMinimized";
// The section of the floating buttons' saved places.
inline constexpr const char* kOverlayPositionsSection = "OverlayPos";

class HostSettings {
 public:
  virtual ~HostSettings() = default;
  // The value as an unsigned 32-bit number; none when missing or not a number.
  virtual std::optional<std::uint32_t> readDword(const std::string& name) = 0;
  // False when it could not be stored.
  virtual bool writeDword(const std::string& name, std::uint32_t value) = 0;
  // Raw bytes under `section`; none when missing or stored as anything but
  // bytes (a number or a text does not count). Any name may be used.
  virtual std::optional<QByteArray> readBytes(const std::string& section, const std::string& name) = 0;
  // False when it could not be stored.
  virtual bool writeBytes(const std::string& section, const std::string& name, const QByteArray& value) = 0;
};

// $XDG_CONFIG_HOME/QuilVPN/host.ini (or ~/.config/...): the numbers in the
// section [QuilVPN], bytes in sections of their own.
std::unique_ptr<HostSettings> MakeIniHostSettings();
// The same at an explicit file path.
std::unique_ptr<HostSettings> MakeIniHostSettings(const std::string& path);

}  // namespace ql::host
