#include "helper_service/update/update_runner.h"

#include "common/control_protocol.h"
#include "common/unique_fd.h"
#include "helper_service/service/helper_paths.h"
#include "helper_service/update/update_crypto.h"
#include "platform/linux/logind_session_launcher.h"
#include "platform/linux/process_spawn.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ql::helper {
namespace {

constexpr const char* kRunnerDirPrefix = "runner-";
constexpr const char* kSetupDirPrefix = "setup-";
// systemd-run returns once the unit has started; a systemd that does not
// answer within this time is given up on.
constexpr std::chrono::seconds kSystemdRunLimit{15};
// A signature file is 64 bytes; anything much larger is not one.
constexpr std::size_t kMaxSignatureFileBytes = 4096;

std::string UpdateWorkDir(const std::string& dataDir) { return dataDir + "/" + kUpdateWorkDirName; }

// A new folder that only this account can enter, below the update work
// folder, or empty. The work folder itself must be a real folder of ours
// (not a link somebody left there).
std::string MakePrivateFolder(const std::string& dataDir, const char* prefix) {
  const std::string work = UpdateWorkDir(dataDir);
  ::mkdir(work.c_str(), 0700);
  struct stat st {};
  if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0777) != 0700 && ::chmod(work.c_str(), 0700) != 0) return {};
  std::string templ = work + "/" + prefix + "XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

void RemoveFolder(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// Copies `from` into the new file `to` (mode 0700). 0 on success, else the
// errno of the failure; `sourceUnreadable` tells that the source could not be
// opened.
int CopyFile(const std::string& from, const std::string& to, bool& sourceUnreadable) {
  sourceUnreadable = false;
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    sourceUnreadable = true;
    return errno;
  }
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (!out.valid()) return errno;
  int error = 0;
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!ql::control::WriteAll(out.get(), buf.data(), static_cast<std::size_t>(n))) {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (!out.close() && error == 0) error = errno;
  return error;
}

// The process environment with `overrides` ("NAME=value") replacing or
// adding those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view s = *e;
    std::string_view name = s.substr(0, s.find('='));
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || std::string_view(o).substr(0, o.find('=')) == name;
    if (!replaced) out.emplace_back(s);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// Starts `argv` detached from the calling service: a first child starts a
// new session and forks the program, then ends at once, so the program is
// nobody's child and no terminal or process group ties it to the service.
// Returns 0, or the errno of the step that failed (the exec's included).
int SpawnDetached(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd) {
  auto args = platform::ArgvPointers(argv);
  auto envp = platform::ArgvPointers(env);
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull.valid()) return errno;
  UniqueFd reportRead, reportWrite;
  if (!makePipe(reportRead, reportWrite)) return errno;
  // The children leave with _exit(), so the owners close nothing there.
  const int report = reportWrite.get();
  // Only async-signal-safe calls between fork and exec: the service has
  // other threads.
  pid_t first = ::fork();
  if (first == 0) {
    reportRead.reset();
    int e = 0;
    if (::setsid() < 0) {
      e = errno;
    } else {
      pid_t second = ::fork();
      if (second == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
        ::dup2(devNull.get(), 0);
        ::dup2(devNull.get(), 1);
        ::dup2(devNull.get(), 2);
        // Nothing of the service (its socket, its log) reaches the runner.
        if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
        ::close_range(static_cast<unsigned>(report) + 1, UINT_MAX, 0);
        if (::chdir(cwd.c_str()) == 0) ::execve(args[0], args.data(), envp.data());
        e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
      }
      if (second < 0) e = errno;
    }
    if (e != 0) (void)!::write(report, &e, sizeof e);
    ::_exit(0);
  }
  int spawnError = first < 0 ? errno : 0;
  reportWrite.reset();
  devNull.reset();
  if (first > 0) {
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // The write ends close at the program's exec (close-on-exec) or exit.
    int reported = 0;
    ssize_t n;
    while ((n = ::read(reportRead.get(), &reported, sizeof reported)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof reported)) spawnError = reported;
  }
  return spawnError;
}

// The runner's PATH with the system folders dpkg and the maintainer scripts
// need (ldconfig, start-stop-daemon, adduser) added behind it.
std::string PathForDpkg() {
  const char* path = std::getenv("PATH");
  std::string out = path != nullptr ? path : "";
  for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    bool present = false;
    std::string_view rest = out;
    while (!present && !rest.empty()) {
      const std::size_t colon = rest.find(':');
      present = rest.substr(0, colon) == dir;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (!present) out += (out.empty() ? "" : ":") + std::string(dir);
  }
  return out;
}

// Starts the installer command with the runner's environment (for dpkg: no
// questions asked, the system folders on the PATH), no inherited descriptors,
// stdio on /dev/null and the installer copy's folder as working folder.
// 0, or the errno.
int StartInstaller(std::vector<std::string> command, const std::string& workDir, bool dpkg, pid_t& pid) {
  auto args = platform::ArgvPointers(command);
  std::vector<std::string> env =
      dpkg ? EnvironmentWith({"DEBIAN_FRONTEND=noninteractive", "PATH=" + PathForDpkg()}) : EnvironmentWith({});
  auto envp = platform::ArgvPointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  platform::AddNullStdio(actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  platform::ResetChildSignals(attr);
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Runs `argv` to its end, at most `limit` (then it is killed), with none of
// the service's descriptors; its exit code, or -1.
int RunToEnd(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  auto args = platform::ArgvPointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  platform::AddNullStdio(actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  platform::ResetChildSignals(attr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int exitCode = -1;
  if (!platform::WaitForChild(pid, limit, &exitCode)) {
    ::kill(pid, SIGKILL);
    platform::WaitForChild(pid, std::chrono::seconds(5));
    return -1;
  }
  return exitCode;
}

// The signature file's bytes, or false when it cannot be read.
bool ReadSignature(const std::string& path, std::string& out) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  out.assign(kMaxSignatureFileBytes + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.resize(have);
      return n == 0;
    }
    have += static_cast<std::size_t>(n);
    if (have == out.size()) break;
  }
  out.resize(have);
  return true;
}

std::string FileName(const std::string& path) {
  auto pos = path.find_last_of('/');
  std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
  return name.empty() ? std::string("setup") : name;
}

}  // namespace

std::string UpdateKeyPath(const std::string& dataDir) {
  const char* v = std::getenv(kUpdateKeyEnvVar);
  if (v != nullptr && *v != '\0') return v;
  return dataDir + "/" + kDefaultUpdateKeyName;
}

std::optional<std::vector<std::string>> InstallerArgs() {
  const char* v = std::getenv(kInstallerArgsEnvVar);
  if (v == nullptr) return std::nullopt;
  std::string_view text = v;
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t sp = text.find(' ', pos);
    if (sp == std::string_view::npos) sp = text.size();
    if (sp > pos) out.emplace_back(text.substr(pos, sp - pos));
    pos = sp + 1;
  }
  return out;
}

std::vector<std::string> InstallerCommand(const std::string& setup, const UpdateRunnerOptions& options) {
  if (options.installerArgs) {
    std::vector<std::string> argv{setup};
    argv.insert(argv.end(), options.installerArgs->begin(), options.installerArgs->end());
    return argv;
  }
  // confdef/confold: a configuration file the user changed is kept without
  // asking, as is one the package changed only when nobody touched it.
  return {options.dpkg, "--force-confdef", "--force-confold", "--install", setup};
}

void AppendUpdateLog(const std::string& dataDir, std::string_view line) {
  const UniqueFd fd(::open((dataDir + "/" + kUpdateLogName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  std::string bytes(line);
  bytes.append("\r\n");
  ql::control::WriteAll(fd.get(), bytes.data(), bytes.size());
}

std::string DefaultSystemdRun() {
  constexpr const char* kSystemdRun = "/usr/bin/systemd-run";
  return ::access("/run/systemd/system", F_OK) == 0 && ::access(kSystemdRun, X_OK) == 0 ? kSystemdRun : "";
}

Status SpawnUpdater(const std::string& installerPath, const std::string& expectedSha,
                    const UpdaterSpawnOptions& options) {
  // Without a key nothing the client sends can be trusted to run as root.
  const std::string keyPath = options.keyPath.empty() ? UpdateKeyPath(options.dataDir) : options.keyPath;
  if (Status key = CheckUpdateKey(keyPath); !key.ok()) return key;
  // The runner starts in a folder of its own, where a relative path would
  // name another file than the one found here.
  struct stat st {};
  if (installerPath.empty() || installerPath[0] != '/' || ::stat(installerPath.c_str(), &st) != 0) {
    return Status::failure("setup not found");
  }

  // Read through /proc so that a program file already replaced on disk
  // still copies as the running one.
  const std::string self = options.selfPath.empty() ? std::string("/proc/self/exe") : options.selfPath;
  const std::string folder = MakePrivateFolder(options.dataDir, kRunnerDirPrefix);
  if (folder.empty()) return Status::failure("copy updater failed");
  const std::string copy = folder + "/" + kUpdaterFileName;
  bool unreadable = false;
  if (CopyFile(self, copy, unreadable) != 0) {
    RemoveFolder(folder);
    return Status::failure("copy updater failed");
  }

  std::vector<std::string> argv{copy, "update-runner", installerPath, options.programDir + "/" + kHostProgramName};
  if (!expectedSha.empty()) argv.push_back(expectedSha);
  // The runner works on the same folders, key and installer arguments as
  // this service.
  std::vector<std::string> settings{std::string(kDataDirEnvVar) + "=" + options.dataDir,
                                    std::string(kUpdateKeyEnvVar) + "=" + keyPath};
  if (const char* args = std::getenv(kInstallerArgsEnvVar); args != nullptr) {
    settings.push_back(std::string(kInstallerArgsEnvVar) + "=" + args);
  }

  // systemd would expand "$" in a unit's command line; such a path is left
  // to the second way.
  bool plainArguments = true;
  for (const auto& a : argv) plainArguments = plainArguments && a.find_first_of("$%") == std::string::npos;
  if (!options.systemdRun.empty() && plainArguments) {
    const std::string name = FileName(folder);
    std::vector<std::string> unit{options.systemdRun, "--quiet", "--collect",
                                  "--unit=quilvpn-updater-" + name.substr(name.find('-') + 1),
                                  // The installer may outlive the runner (time limit).
                                  "--property=KillMode=process",
                                  // systemd-run then answers only once the runner's
                                  // exec has worked, so a copy that cannot run is
                                  // not reported as started.
                                  "--property=Type=exec", "--working-directory=" + folder};
    for (const auto& setting : settings) unit.push_back("--setenv=" + setting);
    unit.emplace_back("--");
    unit.insert(unit.end(), argv.begin(), argv.end());
    if (RunToEnd(std::move(unit), kSystemdRunLimit) == 0) return {};
  }
  if (int error = SpawnDetached(std::move(argv), EnvironmentWith(settings), folder); error != 0) {
    RemoveFolder(folder);
    return Status::failure("spawn updater failed err=" + std::to_string(error));
  }
  return {};
}

void RunUpdateRunner(const std::string& installerPath, const std::string& hostPath, const std::string& expectedSha,
                     const UpdateRunnerOptions& options) {
  auto log = [&options](std::string_view line) { AppendUpdateLog(options.dataDir, line); };
  log("update-runner: start");

  const std::string folder = MakePrivateFolder(options.dataDir, kSetupDirPrefix);
  if (folder.empty()) {
    log("update-runner: copy(setup) failed err=" + std::to_string(errno));
    return;
  }
  struct FolderRemover {
    std::string dir;
    ~FolderRemover() { RemoveFolder(dir); }
  } remover{folder};

  const std::string setup = folder + "/" + FileName(installerPath);
  bool unreadable = false;
  std::string got;
  if (int error = CopyFile(installerPath, setup, unreadable); error != 0 && !unreadable) {
    log("update-runner: copy(setup) failed err=" + std::to_string(error));
    return;
  }
  // An installer that cannot be read has no digest, which matches nothing.
  if (!unreadable) got = Sha256FileHex(setup);
  if (!Sha256Matches(got, expectedSha)) {
    log("update-runner: SHA mismatch got=" + got + " want=" + expectedSha);
    return;
  }
  log("update-runner: sha ok");

  std::string signature;
  Status verified = Status::failure(kSignatureMissing);
  if (ReadSignature(installerPath + ".sig", signature))
    verified = VerifyFileSignature(setup, signature, options.keyPath);
  if (!verified.ok()) {
    log("update-runner: signature check failed: " + verified.error());
    return;
  }
  log("update-runner: signature ok");

  pid_t pid = -1;
  if (int error = StartInstaller(InstallerCommand(setup, options), folder, !options.installerArgs, pid); error != 0) {
    log("update-runner: CreateProcess(setup) failed err=" + std::to_string(error));
    return;
  }
  // Its exit code says nothing the runner acts on; at the limit the runner
  // goes on while the installer may still run.
  platform::WaitForChild(pid, options.installerLimit);
  log("update-runner: installer finished");

  std::this_thread::sleep_for(options.relaunchDelay);
  const bool relaunched = options.launcher != nullptr && options.launcher->LaunchInUserSession(hostPath);
  log(relaunched ? "update-runner: app relaunched" : "update-runner: relaunch FAILED");
}

int RunUpdateRunnerRole(const std::string& installerPath, const std::string& hostPath, const std::string& expectedSha) {
  platform::LogindSessionLauncher launcher;
  UpdateRunnerOptions options;
  options.dataDir = GetHelperDataDir();
  options.keyPath = UpdateKeyPath(options.dataDir);
  options.installerArgs = InstallerArgs();
  options.launcher = &launcher;
  RunUpdateRunner(installerPath, hostPath, expectedSha, options);

  // A runner started by the service lives alone in a private folder below
  // the work folder; nothing else is ever removed.
  const std::string self = ExecutablePath();
  const std::string folder = DirectoryOf(self);
  if (DirectoryOf(folder) == UpdateWorkDir(options.dataDir) && FileName(folder).rfind(kRunnerDirPrefix, 0) == 0 &&
      FileName(self) == kUpdaterFileName) {
    RemoveFolder(folder);
  }
  return 0;
}

}  // namespace ql::helper
