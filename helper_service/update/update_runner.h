#pragma once
// Applying a downloaded update. The service does not run the installer
// itself: "applyupdate" copies the helper program into a private folder and
// starts that copy, detached, as the update runner, which checks the
// installer (SHA-256 and signature), installs it, waits for it and starts the
// desktop host again for the user at the console. Progress goes to
// "update.log" in the data folder.
//
// The installer is the product's Debian package: the runner installs it with
// dpkg, non-interactively and keeping the configuration files as they are.
// $QUILVPN_INSTALLER_ARGS, when set, runs the installer copy itself with
// those arguments instead (an installer of another kind).
//
// The installer is copied into a folder only the service's account can
// enter before anything is checked, and that copy is what gets hashed,
// verified and run: nobody can swap the file between the check and the run.

#include "common/status.h"
#include "platform/user_session_launcher.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

inline constexpr const char* kUpdateLogName = "update.log";
inline constexpr const char* kUpdaterFileName = "quilvpn_updater";
inline constexpr const char* kHostProgramName = "quilvpn";
// Settings (environment variables of the service, handed on to the runner).
inline constexpr const char* kUpdateKeyEnvVar = "QUILVPN_UPDATE_KEY";
inline constexpr const char* kDefaultUpdateKeyName = "update-key.pem";
inline constexpr const char* kInstallerArgsEnvVar = "QUILVPN_INSTALLER_ARGS";
inline constexpr const char* kDpkgProgram = "/usr/bin/dpkg";
// Below the data folder: the private folders of runners and installer copies.
inline constexpr const char* kUpdateWorkDirName = "update";

// The update key file: $QUILVPN_UPDATE_KEY when set and non-empty, else
// "update-key.pem" in the data folder.
std::string UpdateKeyPath(const std::string& dataDir);

// The installer's own arguments: $QUILVPN_INSTALLER_ARGS split at spaces when
// set (possibly to nothing), else none, meaning the installer is a package
// for dpkg.
std::optional<std::vector<std::string>> InstallerArgs();

// Appends `line` and CR LF to "update.log" in `dataDir` (created 0600 when
// missing). Failures are ignored.
void AppendUpdateLog(const std::string& dataDir, std::string_view line);

struct UpdaterSpawnOptions {
  std::string dataDir;     // "update.log", the private folders
  std::string programDir;  // the desktop host's folder
  std::string keyPath;     // empty: UpdateKeyPath(dataDir)
  std::string selfPath;    // the program copied as the runner; empty: this executable
  // systemd-run, to start the runner as a unit of its own outside the
  // service's control group (an installer that restarts the service would
  // otherwise take the runner down with it); empty: no such attempt.
  std::string systemdRun;
};

// "/usr/bin/systemd-run" when systemd manages the system, else empty.
std::string DefaultSystemdRun();

// The "applyupdate" command: refuses without a usable update key
// (kUpdateKeyMissing / kUpdateKeyInvalid) or an existing installer named by
// an absolute path ("setup not found"); copies the program into a new private folder ("copy updater
// failed" when that fails) and starts it as
//   <copy> update-runner <installer> <programDir>/quilvpn [<sha>]
// first as a transient systemd unit (when `systemdRun` is set), and when that
// fails, detached by hand (its own session, not a child of the service);
// "spawn updater failed err=<errno>" when that fails too. A failure's text is
// the reply's error code.
Status SpawnUpdater(const std::string& installerPath, const std::string& expectedSha,
                    const UpdaterSpawnOptions& options);

struct UpdateRunnerOptions {
  std::string dataDir;
  std::string keyPath;
  // Set: the installer copy is run with these arguments; unset: dpkg
  // installs it.
  std::optional<std::vector<std::string>> installerArgs;
  std::string dpkg = kDpkgProgram;
  std::chrono::milliseconds installerLimit{300000};  // then go on as if it had ended
  std::chrono::milliseconds relaunchDelay{1500};
  platform::UserSessionLauncher* launcher = nullptr;  // required
};

// The command line that installs the checked copy `setup`: dpkg's
//   <dpkg> --force-confdef --force-confold --install <setup>
// or, with installer arguments, `setup` itself with them.
std::vector<std::string> InstallerCommand(const std::string& setup, const UpdateRunnerOptions& options);

// The runner: copy, digest, signature, install (waiting at most the limit),
// pause, relaunch; every step logged to "update.log". Nothing is retried.
void RunUpdateRunner(const std::string& installerPath, const std::string& hostPath, const std::string& expectedSha,
                     const UpdateRunnerOptions& options);

// The "update-runner" role of the program with its settings from the
// environment; removes its own private folder when done. Exit code 0.
int RunUpdateRunnerRole(const std::string& installerPath, const std::string& hostPath, const std::string& expectedSha);

}  // namespace ql::helper
