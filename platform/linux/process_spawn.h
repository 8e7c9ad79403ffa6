#pragma once
// Small pieces shared by the places that start programs with posix_spawn
// from a privileged process: argument vectors, a clean signal state for the
// child, and a bounded wait for a child's end.

#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ql::platform {

// Pointers to the strings (which must outlive them), ended by a null.
std::vector<char*> ArgvPointers(std::vector<std::string>& strings);

// The child starts with no blocked signals and default handling of the
// signals a service blocks or ignores (SIGPIPE, SIGINT, SIGTERM, SIGHUP,
// SIGCHLD); `extraFlags` are added (for example POSIX_SPAWN_SETSID).
void ResetChildSignals(posix_spawnattr_t& attr, short extraFlags = 0);

// Standard input, output and error of the child on /dev/null.
void AddNullStdio(posix_spawn_file_actions_t& actions);

// Waits at most `limit` for the child `pid` to end and reaps it. True when
// it ended; `exitCode` then holds its exit code (-1 when a signal ended it).
bool WaitForChild(pid_t pid, std::chrono::milliseconds limit, int* exitCode = nullptr);

}  // namespace ql::platform
