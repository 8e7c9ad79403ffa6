#pragma once
// Loopback sockets, a SOCKS5 round trip, a look at which engine processes
// run from a folder and a capture of tagged log lines, for the engine tests.

#include "fake_engines.h"
#include "helper_service/engine/engine_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ql::helper::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ql::test::FreeLoopbackPort;

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 on a port
// the kernel picks.
inline int BindLoopback(int type, int* port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

inline int ListenLoopback(int* port) {
  const int fd = BindLoopback(SOCK_STREAM, port);
  listen(fd, 4);
  return fd;
}

// Opens a SOCKS5 session through 127.0.0.1:`socksPort` to a listener of this
// test and passes a few bytes through it. Retries while the engine starts.
inline bool SocksRelays(int socksPort) {
  int targetPort = 0;
  const int target = ListenLoopback(&targetPort);
  bool ok = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(socksPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      std::this_thread::sleep_for(50ms);
      continue;
    }
    const unsigned char hello[3] = {5, 1, 0};
    unsigned char choice[2] = {};
    const unsigned char req[10] = {5,
                                   1,
                                   0,
                                   1,
                                   127,
                                   0,
                                   0,
                                   1,
                                   static_cast<unsigned char>(targetPort >> 8),
                                   static_cast<unsigned char>(targetPort & 0xff)};
    unsigned char reply[10] = {};
    if (write(s, hello, 3) == 3 && recv(s, choice, 2, MSG_WAITALL) == 2 && choice[1] == 0 && write(s, req, 10) == 10 &&
        recv(s, reply, 10, MSG_WAITALL) == 10 && reply[1] == 0) {
      const int peer = accept(target, nullptr, nullptr);
      char buf[4] = {};
      ok = peer >= 0 && write(s, "ping", 4) == 4 && recv(peer, buf, 4, MSG_WAITALL) == 4 &&
           std::string(buf, 4) == "ping";
      if (peer >= 0) close(peer);
    }
    close(s);
    if (!ok) break;
  }
  close(target);
  return ok;
}

// Pids of engine programs running from `programDir`.
inline std::vector<pid_t> EnginesRunningFrom(const fs::path& programDir) {
  std::vector<pid_t> found;
  const std::string dir = fs::canonical(programDir).string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char target[4096];
    const ssize_t n = readlink((e.path() / "exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    // A zombie has no exe link, so only live processes are listed.
    if (IsOrphanEnginePath(target, dir, {"sing-box", "xray"})) found.push_back(std::stoi(name));
  }
  return found;
}

inline bool NoEnginesWithin(const fs::path& programDir, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!EnginesRunningFrom(programDir).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Starts `programDir`/`program` with `args` as an engine that escaped its
// helper: in a session of its own, detached from this test's output. Returns
// its pid once it is seen running from `programDir` (or after 10 s), -1 when
// the fork failed. The caller reaps it.
inline pid_t StartStrayEngine(const fs::path& programDir, const std::string& program,
                              const std::vector<std::string>& args) {
  const std::string path = (programDir / program).string();
  // Built before the fork: the child only calls async-signal-safe functions.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (EnginesRunningFrom(programDir).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  return pid;
}

// Collects the (tag, text) lines an engine manager or engine process logs,
// from any thread.
struct LogCapture {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> lines;
  EngineLineSink Sink() {
    return [this](std::string_view tag, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.emplace_back(std::string(tag), std::string(text));
    };
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.second);
    return out;
  }
  bool Has(const std::string& tag, const std::string& text) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), std::make_pair(tag, text)) != lines.end();
  }
  bool HasPrefix(const std::string& tag, const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.first == tag && l.second.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool WaitFor(const std::string& tag, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Has(tag, text)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

}  // namespace ql::helper::test
