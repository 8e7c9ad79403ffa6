#pragma once

// Loopback TCP endpoints with controlled connect times, for ping tests and
// the ping benchmark.
//
// A connect completes when the kernel answers the SYN, long before anyone
// calls accept(); so a delay is made with a listener whose accept queue is
// full (backlog 0 plus one filler connection). The kernel drops SYNs while the
// queue is full and the client sends its SYN again after about a second, so
// a listener whose filler is taken off the queue after a short while
// completes connects one retransmission later, and one whose filler stays
// never completes one. A port that is bound but not listening refuses at
// once, and stays ours while the test runs.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ql::test {

class LoopbackEndpoint {
 public:
  enum class Kind { Listening, Refusing, Backlogged };

  // `ipv6` binds ::1 instead of 127.0.0.1; `ok()` is false when that fails.
  explicit LoopbackEndpoint(Kind kind, bool ipv6 = false) : kind_(kind) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof(sockaddr_in6);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(sockaddr_in);
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      closeAll();
      return;
    }
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      closeAll();
      return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (kind == Kind::Refusing) return;
    if (::listen(fd_, kind == Kind::Backlogged ? 0 : 64) != 0) {
      closeAll();
      return;
    }
    if (kind == Kind::Backlogged) {
      filler_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        closeAll();
        return;
      }
    }
  }
  LoopbackEndpoint(const LoopbackEndpoint&) = delete;
  LoopbackEndpoint& operator=(const LoopbackEndpoint&) = delete;
  ~LoopbackEndpoint() {
    if (releaser_.joinable()) releaser_.join();
    closeAll();
  }

  bool ok() const { return fd_ >= 0; }
  std::int64_t port() const { return port_; }

  // Backlogged: takes the filler off the queue after `after`, from a thread
  // of its own, so connects complete from then on (at the client's next SYN).
  void releaseAfter(std::chrono::milliseconds after) {
    releaser_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      const int taken = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (taken >= 0) accepted_ = taken;
    });
  }

 private:
  void closeAll() {
    for (int* fd : {&fd_, &filler_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    const int a = accepted_.exchange(-1);
    if (a >= 0) ::close(a);
  }

  Kind kind_;
  int fd_ = -1;
  int filler_ = -1;
  std::atomic<int> accepted_{-1};
  std::int64_t port_ = 0;
  std::thread releaser_;
};

}  // namespace ql::test
