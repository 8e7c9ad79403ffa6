#pragma once
// A scripted stand-in for the helper service on a Unix socket in the test's
// folder: it records every request exactly as received and answers with the
// frames a script gives (events first, then the reply), or not at all.

#include "common/control_protocol.h"
#include "host/helper/helper_client.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ql::host::test {

class FakeHelper {
 public:
  // Frames to send for one request (raw messages; each is framed). An empty
  // list sends nothing (a command that is never answered).
  using Script = std::function<std::vector<std::string>(const std::string& request)>;
  // A script entry that ends the connection instead of sending a frame.
  static constexpr const char* kClose = "<close>";

  FakeHelper(std::string path, Script script, int backlog = 8) : path_(std::move(path)), script_(std::move(script)) {
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, backlog) != 0) {
      ::close(listenFd_);
      listenFd_ = -1;
    }
  }
  ~FakeHelper() { stop(); }

  bool listening() const { return listenFd_ >= 0; }

  // Serves clients one after another on a thread.
  void start() {
    thread_ = std::thread([this] {
      while (!stopping_) {
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        ++connections_;
        {
          std::lock_guard lock(mu_);
          client_ = c;
        }
        serve(c);
        {
          std::lock_guard lock(mu_);
          client_ = -1;
        }
        ::close(c);
      }
    });
  }

  void stop() {
    stopping_ = true;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    {
      std::lock_guard lock(mu_);
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
  }

  // Sends frames to the connected client outside any request (events).
  bool push(const std::string& message) {
    std::lock_guard w(writeMu_);
    int c = client();
    return c >= 0 && control::WriteFrame(c, message);
  }
  // Ends the current client's connection.
  void dropClient() {
    std::lock_guard lock(mu_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }

  int client() const {
    std::lock_guard lock(mu_);
    return client_;
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int connections() const { return connections_; }
  int listenFd() const { return listenFd_; }
  bool overlapped() const { return overlapped_; }

 private:
  void serve(int c) {
    std::string req;
    while (control::ReadFrame(c, req) == control::ReadStatus::kOk) {
      if (busy_.exchange(true)) overlapped_ = true;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      auto frames = script_(req);
      busy_ = false;
      std::lock_guard lock(writeMu_);
      for (const auto& f : frames) {
        if (f == kClose) {
          ::shutdown(c, SHUT_RDWR);
          return;
        }
        control::WriteFrame(c, f);
      }
    }
  }

  std::string path_;
  Script script_;
  int listenFd_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  std::mutex writeMu_;  // frames never interleave; held while writing, never with mu_
  int client_ = -1;
  std::vector<std::string> requests_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> overlapped_{false};
};

// Records elevation requests; `accept` says whether the user agreed, and
// `onLaunch` may bring the service up.
class RecordingLauncher : public HelperLauncher {
 public:
  bool accept = true;
  std::function<void()> onLaunch;
  std::vector<std::string> launches;

  bool LaunchElevated(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds,
                      std::string& error) override {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    launches.push_back(line);
    if (!accept) {
      error = "126";
      return false;
    }
    if (onLaunch) onLaunch();
    return true;
  }
};

}  // namespace ql::host::test
