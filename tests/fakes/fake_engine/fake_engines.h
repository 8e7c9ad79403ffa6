// Puts the fake engines into a test's own program folder. Each test needs its
// own copies: the helper kills every engine running from its program folder
// when it starts, which would hit the engines of tests running in parallel
// if they shared one folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::test {

inline std::filesystem::path FakeEngineSourceDir() { return std::filesystem::path(QL_BIN_DIR) / "engines"; }

// Copies "sing-box", "xray" and the two rule-set files into `programDir`
// (created when missing). `which` limits the programs copied.
inline void InstallFakeEngines(const std::filesystem::path& programDir, bool singBox = true, bool xray = true) {
  namespace fs = std::filesystem;
  fs::create_directories(programDir);
  const auto opts = fs::copy_options::overwrite_existing;
  if (singBox) fs::copy_file(FakeEngineSourceDir() / "sing-box", programDir / "sing-box", opts);
  if (xray) fs::copy_file(FakeEngineSourceDir() / "xray", programDir / "xray", opts);
  fs::copy_file(FakeEngineSourceDir() / "geoip-ru.srs", programDir / "geoip-ru.srs", opts);
  fs::copy_file(FakeEngineSourceDir() / "geosite-ads.srs", programDir / "geosite-ads.srs", opts);
}

// A loopback port for an engine's inbound: the engine binds it a while later,
// so the port must stay free until then. A port the kernel handed out for
// bind(0) and released does not: every program running in parallel gets its
// own listeners and connections from that same ephemeral range, and one of
// them can take the port before the engine starts. Ports are therefore drawn
// at random from below the ephemeral range (where only tests picking ports
// this way land) and checked to be unbound right now.
inline int FreeLoopbackPort() {
  int low = 32768;
  {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    if (range >> first && first > 0) low = first;
  }
  const int from = 10000;
  const int to = low - 1;
  // Two ports asked for by one test are never the same one.
  static std::mutex handedOutMutex;
  static std::set<int> handedOut;
  std::lock_guard lock(handedOutMutex);
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  for (int attempt = 0; to > from && attempt < 200; ++attempt) {
    const int port = std::uniform_int_distribution<int>(from, to)(pick);
    if (handedOut.count(port) != 0) continue;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No SO_REUSEADDR: any socket on the port, even one in TIME_WAIT, refuses the bind.
    const bool unused = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (unused) {
      handedOut.insert(port);
      return port;
    }
  }
  // No range below the ephemeral one: let the kernel choose.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// True when a SOCKS5 server answers the no-authentication greeting on
// 127.0.0.1:`port`, as a running fake engine's inbound does. A bare TCP
// connect is not proof of a tunnel: once the engine is gone, any other
// program (a test running in parallel) may listen on that port, and a connect
// to a free port can even meet itself (TCP simultaneous open).
inline bool EngineSocksInboundAnswers(int port, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  if (port <= 0 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answers = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const unsigned char greeting[3] = {5, 1, 0};
    unsigned char choice[2] = {0, 0};
    std::size_t got = 0;
    if (::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof greeting)) {
      while (got < sizeof choice) {
        const ssize_t n = ::recv(fd, choice + got, sizeof choice - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    }
    answers = got == sizeof choice && choice[0] == 5 && choice[1] == 0;
  }
  ::close(fd);
  return answers;
}

}  // namespace ql::test
