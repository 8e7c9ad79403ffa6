// Process mechanics under the engine manager: launching an engine program in
// its own process group with its output captured line by line, terminating
// and releasing it, and removing engines left over from an earlier run.
#pragma once

#include "common/unique_fd.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ql::helper {

using EngineLineSink = std::function<void(std::string_view tag, std::string_view line)>;

// Forks every child from one long-lived thread. Children ask the kernel for
// SIGKILL when their parent goes away (PR_SET_PDEATHSIG), and the kernel
// takes "parent" to mean the forking thread, so that thread must outlive the
// children: it lives as long as this object.
class ProcessLauncher {
 public:
  struct Spec {
    std::string program;            // absolute path, executed directly
    std::vector<std::string> args;  // without argv[0]
    std::string workDir;
    std::vector<std::string> extraEnv;  // "NAME=value" added to the environment
    bool ownProcessGroup = true;
  };
  struct Result {
    pid_t pid = -1;
    UniqueFd output;    // read end of stdout+stderr, close-on-exec
    std::string error;  // empty on success
  };

  ProcessLauncher();
  ~ProcessLauncher();
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;

  Result Launch(const Spec& spec);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

// Splits an engine's output into lines: LF ends a line, one CR before it is
// dropped, empty lines are skipped, an unterminated tail is passed on at the
// end. Bytes are passed on undecoded.
class EngineLineSplitter {
 public:
  EngineLineSplitter(std::string tag, EngineLineSink sink) : tag_(std::move(tag)), sink_(std::move(sink)) {}
  void Feed(std::string_view bytes);
  void Finish();

 private:
  std::string tag_;
  EngineLineSink sink_;
  std::string buffer_;
};

// One launched engine: its process, its output pipe and the reader thread.
// The record is always released before it is launched into again.
class EngineProcess {
 public:
  EngineProcess() = default;
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts the program; its output lines go to `sink` with `tag`. On failure
  // returns false with the error text: program path + " CreateProcess failed
  // err=" + errno (2 for a missing program), or "CreatePipe failed".
  bool Launch(ProcessLauncher& launcher, const ProcessLauncher::Spec& spec, const std::string& tag, EngineLineSink sink,
              std::string& error);
  bool IsActive() const;
  pid_t ProcessId() const;
  // True once the process has ended (reaps it; never blocks).
  bool HasEnded();
  // The exit code of an ended process (128 + the signal number for one a
  // signal ended), -1 while it runs or when it is unknown.
  int ExitCode() const;
  // SIGTERM to the process group, wait up to `waitMs`, then SIGKILL and reap.
  void Terminate(int waitMs);
  // Joins the reader and empties the record; the process must have ended or
  // been terminated. Never terminates anything itself.
  void Release();

 private:
  bool ReapLocked(bool block);
  mutable std::mutex mutex_;
  pid_t pid_ = 0;
  bool active_ = false;
  bool ended_ = false;
  int exitCode_ = -1;
  bool ownGroup_ = false;
  std::thread reader_;
  UniqueFd wakeFd_;  // tells the reader the process is gone (eventfd)
};

// Runs a program to its end and returns what it printed on stdout/stderr;
// the program is killed when it has not finished within `limitMs`. `ok` is
// false when it could not be started; `exitCode` receives its exit code (-1
// when it did not exit normally).
std::string CaptureProgramOutput(ProcessLauncher& launcher, const ProcessLauncher::Spec& spec, int limitMs,
                                 bool* ok = nullptr, int* exitCode = nullptr);

// Decides whether an executable path belongs to an engine installed in the
// program folder: the file name is one of `names` (letter case ignored) and
// the path lies inside `programDir` (a real folder boundary, not a prefix of
// a sibling folder's name).
bool IsOrphanEnginePath(const std::string& exePath, const std::string& programDir,
                        const std::vector<std::string>& names);

// Decides on a process's arguments (argv[0] included, from
// /proc/<pid>/cmdline) whether it is one of the processes wanted.
using ProcessArgsFilter = std::function<bool(const std::vector<std::string>& argv)>;

// Terminates engine processes (by /proc/<pid>/exe) left from an earlier run
// of the service; with `argsFilter`, only those whose arguments it accepts.
// Returns how many were killed. `procRoot` is "/proc" but for tests.
int KillOrphanEngines(const std::string& programDir, const std::vector<std::string>& names,
                      const std::string& procRoot = "/proc", const ProcessArgsFilter& argsFilter = {});

}  // namespace ql::helper
