#pragma once
// Installing the helper as a systemd service and removing it again. Every
// path is taken relative to a system root so tests work in a folder of their
// own; systemctl is run with an argument vector, never through a shell.

#include <functional>
#include <string>
#include <vector>

namespace ql::helper {

inline constexpr const char* kServiceName = "QuilVpnHelper";
inline constexpr const char* kServiceUnit = "QuilVpnHelper.service";
inline constexpr const char* kServiceDisplayName = "Quillon Link Helper";
// Tests point this at a folder they own; the product leaves it unset ("/").
inline constexpr const char* kSystemRootEnvVar = "QUILVPN_SYSTEM_ROOT";

// Runs systemctl with the given arguments; returns its exit code (-1 when it
// could not be started).
using SystemctlRunner = std::function<int(const std::vector<std::string>& args)>;

struct ServiceInstallContext {
  std::string systemRoot = "/";                    // prefix of every system path
  std::string executablePath;                      // the helper binary the unit runs
  SystemctlRunner systemctl;                       // empty: the real systemctl
  std::function<void(const std::string&)> report;  // messages for the user
};

// The unit file's text for `executablePath`. Empty when the path cannot be
// written into a unit (a line break in it).
std::string BuildServiceUnit(const std::string& executablePath);

// Whether systemd manages this system (the running-system marker folder).
bool SystemdAvailable(const std::string& systemRoot);

// Where the unit file goes under `systemRoot`.
std::string ServiceUnitPath(const std::string& systemRoot);

// Where the Debian package puts its copy of the unit (the package manager
// owns that file; the install command never writes it).
std::string PackagedServiceUnitPath(const std::string& systemRoot);

// Writes the unit, reloads systemd, enables the unit and (re)starts it.
// When the package's unit is already the one this executable needs, it is
// used as it is and no copy is written (a stale copy that would shadow it is
// removed). 0 on success; 1 when systemd is absent or the unit cannot be
// written, reloaded or enabled. A failed start is reported but still gives 0.
int InstallHelperService(const ServiceInstallContext& ctx);

// Stops and disables the unit and removes the file the install command
// wrote (the package's own unit stays for the package manager to remove).
// 0 also when it was not installed; 1 when systemd is absent or the file
// cannot be removed.
int UninstallHelperService(const ServiceInstallContext& ctx);

// systemctl from the PATH, run with an argument vector; waits for it.
int RunSystemctl(const std::vector<std::string>& args);

}  // namespace ql::helper
