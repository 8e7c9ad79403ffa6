#include "platform/linux/logind_session_launcher.h"

#include "common/unique_fd.h"
#include "platform/linux/process_spawn.h"

#include <chrono>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace ql::platform {
namespace {

// Runs a query tool and returns its standard output; false when it could not
// run, failed, or did not end within `limitMs` (it is killed then).
bool QueryOutput(std::vector<std::string> argv, int limitMs, std::string& out) {
  out.clear();
  UniqueFd outRead, outWrite;
  if (!makePipe(outRead, outWrite)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  ResetChildSignals(attr);
  auto args = ArgvPointers(argv);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  outWrite.reset();
  if (rc != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool timedOut = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{outRead.get(), POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timedOut = n == 0;
      break;
    }
    char buf[4096];
    ssize_t got = ::read(outRead.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  outRead.reset();
  if (timedOut) ::kill(pid, SIGKILL);
  int exitCode = -1;
  WaitForChild(pid, std::chrono::hours(1), &exitCode);
  return !timedOut && exitCode == 0;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// "Key=Value" lines as loginctl prints properties.
std::map<std::string, std::string> Properties(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = Trimmed(line.substr(eq + 1));
  }
  return out;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string GetParentDir(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

bool LogindSessionLauncher::LaunchInUserSession(const std::string& program) {
  std::string out;
  if (!QueryOutput({options_.loginctl, "show-seat", options_.seat, "--property=ActiveSession", "--value"},
                   options_.queryLimitMs, out)) {
    return false;
  }
  const std::string session = Trimmed(out);
  if (session.empty()) return false;  // nobody at the console
  if (!QueryOutput({options_.loginctl, "show-session", session, "--property=Name", "--property=Uid", "--property=Class",
                    "--property=Type", "--property=Display"},
                   options_.queryLimitMs, out)) {
    return false;
  }
  auto props = Properties(out);
  const std::string& name = props["Name"];
  const std::string& uid = props["Uid"];
  // A greeter's session has no user to start the program for.
  if (props["Class"] != "user" || name.empty() || name[0] == '-' || !AllDigits(uid)) return false;

  const std::string runtimeDir = options_.runtimeRoot + "/" + uid;
  std::vector<std::string> env{
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_RUNTIME_DIR=" + runtimeDir,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir + "/bus",
      "XDG_SESSION_ID=" + session,
  };
  if (!props["Type"].empty()) env.push_back("XDG_SESSION_TYPE=" + props["Type"]);
  if (!props["Display"].empty()) env.push_back("DISPLAY=" + props["Display"]);
  std::vector<std::string> argv{options_.runuser, "-u", name, "--", program};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  AddNullStdio(actions);
  posix_spawn_file_actions_addchdir_np(&actions, GetParentDir(program).c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the program outlives the caller and no signal to the
  // caller's group reaches it.
  ResetChildSignals(attr, POSIX_SPAWN_SETSID);
  auto args = ArgvPointers(argv);
  auto envp = ArgvPointers(env);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

}  // namespace ql::platform
