#pragma once
// A minimal client of the helper's control socket for tests.

#include "common/control_protocol.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ql::helper::test {

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient() { close(); }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool connect(const std::string& path) {
    close();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close();
      return false;
    }
    // No test waits forever on a reply that never comes.
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return true;
  }

  // Retries until the server listens or the (generous) limit passes.
  bool connectWhenReady(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (connect(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  bool send(std::string_view message) { return ql::control::WriteFrame(fd_, message); }
  bool sendRaw(const std::string& bytes) { return ql::control::WriteAll(fd_, bytes.data(), bytes.size()); }

  // The next frame; false when the connection ended (or timed out).
  bool read(std::string& out) { return ql::control::ReadFrame(fd_, out, 0xffffffffu) == ql::control::ReadStatus::kOk; }

  // The next reply; event frames before it are collected in `events`.
  bool reply(std::string& out, std::vector<std::string>* events = nullptr) {
    while (read(out)) {
      if (!ql::control::IsEvent(out)) return true;
      if (events != nullptr) events->push_back(out);
    }
    return false;
  }

  std::string request(std::string_view message) {
    std::string out;
    if (!send(message) || !reply(out)) return "<connection ended>";
    return out;
  }

  // True when the server closed the connection (end of stream, no data).
  bool closedByPeer() {
    char b;
    ssize_t n = ::recv(fd_, &b, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace ql::helper::test
