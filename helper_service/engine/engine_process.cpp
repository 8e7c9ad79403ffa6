#include "helper_service/engine/engine_process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <linux/close_range.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace ql::helper {
namespace {

using Clock = std::chrono::steady_clock;

std::string ToLower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Environment of the current process with `extra` entries added or replacing
// entries of the same name.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The NUL-separated arguments of /proc/<pid>/cmdline; empty when unreadable.
std::vector<std::string> ReadProcessArgs(const std::string& path) {
  std::vector<std::string> args;
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return args;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::vector<char*> PointerArray(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ProcessLauncher::Result ForkExec(const ProcessLauncher::Spec& spec) {
  ProcessLauncher::Result result;
  std::vector<std::string> argvStore;
  argvStore.push_back(spec.program);
  argvStore.insert(argvStore.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> envStore = BuildEnvironment(spec.extraEnv);
  std::vector<char*> argv = PointerArray(argvStore);
  std::vector<char*> envp = PointerArray(envStore);
  const char* workDir = spec.workDir.empty() ? nullptr : spec.workDir.c_str();

  UniqueFd outRead, outWrite;
  UniqueFd statusRead, statusWrite;  // the child reports a failed exec through it
  if (!makePipe(outRead, outWrite) || !makePipe(statusRead, statusWrite)) {
    result.error = "CreatePipe failed";
    return result;
  }
  const pid_t parent = getpid();
  const bool ownGroup = spec.ownProcessGroup;
  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec. It leaves with _exit(),
    // so no owner's destructor runs here.
    outRead.reset();
    statusRead.reset();
    if (ownGroup) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the service went away already
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      dup2(devnull, 0);
      if (devnull != 0) close(devnull);
    }
    dup2(outWrite.get(), 1);
    dup2(outWrite.get(), 2);
    // Nothing but the three standard descriptors reaches the program:
    // descriptors the service holds without close-on-exec (inherited from
    // whoever started it, or opened by a library) would otherwise live on in
    // the engine. Marked rather than closed, so the status pipe still works.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    int err = 0;
    if (workDir && chdir(workDir) != 0) err = errno;
    if (err == 0) {
      execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    ssize_t ignored = write(statusWrite.get(), &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  const int forkErr = errno;
  outWrite.reset();
  statusWrite.reset();
  if (pid < 0) {
    result.error = spec.program + " CreateProcess failed err=" + std::to_string(forkErr);
    return result;
  }
  int childErr = 0;
  ssize_t n;
  do {
    n = read(statusRead.get(), &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  statusRead.reset();
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    outRead.reset();
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    result.error = spec.program + " CreateProcess failed err=" + std::to_string(childErr);
    return result;
  }
  result.pid = pid;
  result.output = std::move(outRead);
  return result;
}

}  // namespace

// ---------------------------------------------------------------- launcher

ProcessLauncher::ProcessLauncher() : thread_([this] { Run(); }) {}

ProcessLauncher::~ProcessLauncher() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ProcessLauncher::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

ProcessLauncher::Result ProcessLauncher::Launch(const Spec& spec) {
  auto task = std::make_shared<std::packaged_task<Result()>>([&spec] { return ForkExec(spec); });
  std::future<Result> done = task->get_future();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back([task] { (*task)(); });
  }
  cv_.notify_all();
  return done.get();
}

// ---------------------------------------------------------------- line splitter

void EngineLineSplitter::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  size_t start = 0;
  for (size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string_view line(buffer_.data() + start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && sink_) sink_(tag_, line);
  }
  buffer_.erase(0, start);
}

void EngineLineSplitter::Finish() {
  if (!buffer_.empty() && sink_) sink_(tag_, buffer_);
  buffer_.clear();
}

// ---------------------------------------------------------------- engine process

EngineProcess::~EngineProcess() {
  if (IsActive()) {
    Terminate(0);
    Release();
  }
}

bool EngineProcess::Launch(ProcessLauncher& launcher, const ProcessLauncher::Spec& spec, const std::string& tag,
                           EngineLineSink sink, std::string& error) {
  ProcessLauncher::Result r = launcher.Launch(spec);
  if (!r.error.empty()) {
    error = r.error;
    return false;
  }
  std::lock_guard lock(mutex_);
  pid_ = r.pid;
  active_ = true;
  ended_ = false;
  exitCode_ = -1;
  ownGroup_ = spec.ownProcessGroup;
  // The reader normally ends at the pipe's end, once the engine and all it
  // started have gone. A process that left the engine's group (its own
  // session) can hold the pipe open forever, so the release also wakes the
  // reader: it then takes what is already in the pipe and ends.
  wakeFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const int wake = wakeFd_.get();
  reader_ = std::thread([output = std::move(r.output), wake, tag, sink = std::move(sink)] {
    const int fd = output.get();
    EngineLineSplitter splitter(tag, sink);
    char buf[4096];
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int rc = poll(p, wake >= 0 ? 2 : 1, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) break;
      if (p[1].revents & POLLIN) {
        // Whatever the ended engine wrote is in the pipe already; a bounded
        // drain keeps a writer that lives on from holding the reader.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (size_t drained = 0; drained < (1u << 20);) {
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          splitter.Feed(std::string_view(buf, static_cast<size_t>(n)));
          drained += static_cast<size_t>(n);
        }
        break;
      }
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      splitter.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
    splitter.Finish();
  });
  return true;
}

bool EngineProcess::IsActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

pid_t EngineProcess::ProcessId() const {
  std::lock_guard lock(mutex_);
  return active_ ? pid_ : 0;
}

// Notes that the process ended without reaping it, so its pid (and process
// group id) cannot be reused while the record still signals them.
bool EngineProcess::ReapLocked(bool block) {
  if (!active_ || ended_) return ended_;
  siginfo_t info{};
  const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    ended_ = true;  // not our child any more (already reaped elsewhere)
  } else if (info.si_pid == pid_) {
    ended_ = true;
    exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  return ended_;
}

bool EngineProcess::HasEnded() {
  std::lock_guard lock(mutex_);
  return ReapLocked(false);
}

int EngineProcess::ExitCode() const {
  std::lock_guard lock(mutex_);
  return ended_ ? exitCode_ : -1;
}

void EngineProcess::Terminate(int waitMs) {
  std::unique_lock lock(mutex_);
  if (!active_) return;
  const pid_t target = ownGroup_ ? -pid_ : pid_;
  if (!ReapLocked(false)) {
    kill(target, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!ReapLocked(false) && Clock::now() < deadline) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.lock();
    }
  }
  // Whatever is left of the engine (the leader, if it ignored SIGTERM, or
  // helpers it started in its group) goes now; the leader is still a zombie
  // at worst, so the group id is still ours.
  kill(target, SIGKILL);
  ReapLocked(true);
}

void EngineProcess::Release() {
  std::thread reader;
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    ReapLocked(true);
    reader = std::move(reader_);
    pid = pid_;
  }
  int ignored;
  while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  UniqueFd wake;
  {
    std::lock_guard lock(mutex_);
    wake = std::move(wakeFd_);
  }
  if (wake.valid()) {
    const uint64_t one = 1;
    ssize_t written = write(wake.get(), &one, sizeof one);
    (void)written;
  }
  if (reader.joinable()) reader.join();
  wake.reset();
  std::lock_guard lock(mutex_);
  pid_ = 0;
  active_ = false;
  ended_ = false;
  ownGroup_ = false;
}

// ---------------------------------------------------------------- helpers

std::string CaptureProgramOutput(ProcessLauncher& launcher, const ProcessLauncher::Spec& spec, int limitMs, bool* ok,
                                 int* exitCode) {
  ProcessLauncher::Result r = launcher.Launch(spec);
  if (ok) *ok = r.error.empty();
  if (exitCode) *exitCode = -1;
  if (!r.error.empty()) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  std::string output;
  char buf[1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{r.output.get(), POLLIN, 0};
    const int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    const ssize_t n = read(r.output.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  r.output.reset();
  // A program still running at the limit is not left behind.
  int status;
  pid_t done;
  do {
    done = waitpid(r.pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  while (done == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = waitpid(r.pid, &status, WNOHANG);
  }
  if (done == 0) {
    kill(spec.ownProcessGroup ? -r.pid : r.pid, SIGKILL);
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (done == r.pid && exitCode && WIFEXITED(status)) {
    *exitCode = WEXITSTATUS(status);
  }
  return output;
}

bool IsOrphanEnginePath(const std::string& exePath, const std::string& programDir,
                        const std::vector<std::string>& names) {
  std::string path = exePath;
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string name = ToLower(path.substr(slash + 1));
  bool known = false;
  for (const auto& n : names) known = known || name == ToLower(n);
  if (!known) return false;
  std::string dir = programDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return false;
  // A real folder boundary: "/opt/ql" must not claim "/opt/ql-old/xray".
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

int KillOrphanEngines(const std::string& programDir, const std::vector<std::string>& names, const std::string& procRoot,
                      const ProcessArgsFilter& argsFilter) {
  char resolved[PATH_MAX];
  const std::string dir = realpath(programDir.c_str(), resolved) ? std::string(resolved) : programDir;
  DIR* d = opendir(procRoot.c_str());
  if (!d) return 0;
  const pid_t self = getpid();
  int count = 0;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    char target[PATH_MAX];
    const std::string link = procRoot + "/" + e->d_name + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (!IsOrphanEnginePath(target, dir, names)) continue;
    if (argsFilter && !argsFilter(ReadProcessArgs(procRoot + "/" + e->d_name + "/cmdline"))) continue;
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++count;
  }
  closedir(d);
  return count;
}

}  // namespace ql::helper
