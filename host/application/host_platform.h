#pragma once
// What the "quilvpn/vpn" handler asks of the desktop system: autostart, the
// machine's identifier, the running programs, the user's name, a program
// picker and opening a link. An interface so the handler's tests can use a
// double where a real desktop is needed (the dialog, the browser).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::host {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  // Starts the host at login (or stops doing so). Failures are silent.
  virtual void setAutostart(bool enabled) = 0;
  // The machine's stable identifier; none when unreadable or empty.
  virtual std::optional<std::string> machineId() = 0;
  // Distinct file names of the running programs, byte-wise ascending.
  virtual std::vector<std::string> runningApps() = 0;
  // The logon name of the user running the host, or the empty text.
  virtual std::string systemUserName() = 0;
  // The chosen program's full path; none when cancelled.
  virtual std::optional<std::string> pickProgram() = 0;
  // Hands a link to the desktop's default handler; only called for http,
  // https and mailto links.
  virtual void openUrl(const std::string& url) = 0;
};

struct LinuxHostPlatformOptions {
  std::string autostartDir;  // empty: $XDG_CONFIG_HOME/autostart (or ~/.config/autostart)
  std::string programPath;   // empty: this program (/proc/self/exe)
  std::string machineIdPath = "/etc/machine-id";
  std::string procRoot = "/proc";
};

std::unique_ptr<HostPlatform> MakeLinuxHostPlatform(LinuxHostPlatformOptions options = {});

// The autostart entry's file name and text for a program path; none when the
// path cannot be written into an entry (a line break).
inline constexpr const char* kAutostartFileName = "quilvpn.desktop";
std::optional<std::string> AutostartEntry(const std::string& programPath);

// Links of the "quilvpn" scheme (password reset and e-mail confirmation) open
// the host: a hidden entry in the user's applications folder that handles
// the scheme with the running program ("%u": the link is its argument; a
// running host gets it over the single-instance socket).
inline constexpr const char* kLinkScheme = "quilvpn";
inline constexpr const char* kLinkHandlerFileName = "quilvpn-link.desktop";
std::optional<std::string> LinkHandlerEntry(const std::string& programPath);
// Writes that entry for `programPath` (empty: this program) into `appsDir`
// (empty: the user's applications folder) when it differs from what is
// there, then refreshes the folder's handler cache. False when the entry
// cannot be written.
bool RegisterLinkHandler(const std::string& programPath = {}, const std::string& appsDir = {});

}  // namespace ql::host
