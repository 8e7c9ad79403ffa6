#include "host/helper/helper_client.h"

#include "common/control_protocol.h"
#include "host/application/ui_log.h"
#include "platform/linux/process_spawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace ql::host {
namespace {

constexpr auto kBusyStep = std::chrono::milliseconds(50);

// Connects without blocking; EAGAIN means the service's backlog is full (it
// serves another client), the socket's form of a busy pipe.
int TryConnect(const std::string& path, int* err) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    *err = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  // Blocking from here on: the reader and the writer wait on the socket.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class PkexecLauncher : public HelperLauncher {
 public:
  bool LaunchElevated(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds wait,
                      std::string& error) override {
    std::vector<std::string> argv{"pkexec", program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto ptrs = platform::ArgvPointers(argv);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    platform::ResetChildSignals(attr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "pkexec", nullptr, &attr, ptrs.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      error = std::to_string(rc);
      return false;
    }
    int code = 0;
    if (platform::WaitForChild(pid, wait, &code) && (code == 126 || code == 127)) {
      error = std::to_string(code);
      return false;
    }
    // Still running after the wait, or done: the host polls the socket next.
    return true;
  }
};

}  // namespace

std::unique_ptr<HelperLauncher> MakePkexecLauncher() { return std::make_unique<PkexecLauncher>(); }

std::string HelperExecutablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string dir = ec ? std::string(".") : exe.parent_path().string();
  if (dir.empty()) dir = ".";
  return dir + "/quilvpn_helper";
}

HelperClient::HelperClient(HelperClientOptions options, std::shared_ptr<HelperLauncher> launcher,
                           std::function<void(std::string)> onEvent,
                           std::function<bool(std::chrono::milliseconds)> sleep)
    : options_(std::move(options)),
      launcher_(std::move(launcher)),
      onEvent_(std::move(onEvent)),
      sleep_(std::move(sleep)) {
  if (options_.socketPath.empty()) options_.socketPath = control::SocketPath();
  if (options_.trustedServerUids.empty()) options_.trustedServerUids = {0, ::getuid()};
  if (options_.helperProgram.empty()) options_.helperProgram = HelperExecutablePath();
  if (!sleep_) {
    sleep_ = [](std::chrono::milliseconds d) {
      std::this_thread::sleep_for(d);
      return true;
    };
  }
}

HelperClient::~HelperClient() { DisconnectHelper(); }

bool HelperClient::ServerTrusted(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (options_.trustedServerUids.contains(cred.uid)) return true;
  // Whoever listens there is not the helper service: it must not receive
  // anything (a start profile carries the server's keys).
  UiLogError("ConnectHelperPipe: refused server uid=" + std::to_string(cred.uid));
  return false;
}

bool HelperClient::ConnectHelperPipe() {
  if (closing_) return false;
  int err = 0;
  int fd = TryConnect(options_.socketPath, &err);
  if (fd < 0 && err == EAGAIN) {
    // Busy: wait for the service to take us, at most the busy wait, then
    // one more attempt.
    auto until = std::chrono::steady_clock::now() + options_.busyWait;
    while (fd < 0 && err == EAGAIN && std::chrono::steady_clock::now() < until) {
      if (!sleep_(kBusyStep)) return false;
      fd = TryConnect(options_.socketPath, &err);
    }
  }
  if (fd < 0) {
    // The socket is the access group's: a user outside it, or one added to
    // it after logging in, is turned away by the file's mode.
    if (err == EACCES) {
      UiLogError("ConnectHelperPipe: access denied to " + options_.socketPath + "; the user must be in the group " +
                 kHelperAccessGroup + " and log in again after being added");
    }
    return false;
  }
  if (!ServerTrusted(fd)) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(fdMu_);
  if (closing_) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void HelperClient::StartHelperReader() {
  if (reader_.joinable()) {
    connected_ = false;
    reader_.join();
  }
  connected_ = true;
  const int fd = fd_.load();
  reader_ = std::thread([this, fd] { ReaderLoop(fd); });
}

void HelperClient::ReaderLoop(int fd) {
  std::string frame;
  while (control::ReadFrame(fd, frame) == control::ReadStatus::kOk) {
    if (control::IsEvent(frame)) {
      if (onEvent_) onEvent_(frame.substr(control::kEventPrefix.size()));
      continue;
    }
    std::lock_guard lock(replyMu_);
    replyQueue_.push_back(std::move(frame));
    frame.clear();
    replyCv_.notify_one();
  }
  // A closed socket, a read error or an oversized frame: the connection is
  // broken; a waiting command wakes now.
  std::lock_guard lock(replyMu_);
  connected_.exchange(false);
  replyCv_.notify_all();
}

void HelperClient::Interrupt() {
  closing_ = true;
  ShutdownSocket();
}

void HelperClient::ShutdownSocket() {
  std::lock_guard lock(fdMu_);
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void HelperClient::DisconnectHelper() {
  connected_ = false;
  // shutdown() ends a reader blocked in a read.
  ShutdownSocket();
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard lock(fdMu_);
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  std::lock_guard lock(replyMu_);
  replyQueue_.clear();
}

bool HelperClient::SendHelperCommand(std::string_view command, std::string& reply) {
  std::unique_lock send(sendMu_);
  const int fd = fd_.load();
  if (fd < 0 || !connected_) return false;
  if (!control::WriteFrame(fd, command)) return false;

  std::unique_lock lock(replyMu_);
  bool got = replyCv_.wait_for(lock, options_.replyWait, [this] { return !replyQueue_.empty() || !connected_; });
  if (replyQueue_.empty()) {
    if (!got) {
      // No reply in time: its late reply would be taken as the answer to
      // the next command. Drop the connection; the next command reconnects.
      lock.unlock();
      UiLogError("SendHelperCommand: no reply in time, disconnecting");
      DisconnectHelper();
    }
    return false;
  }
  std::string r = std::move(replyQueue_.front());
  replyQueue_.pop_front();
  lock.unlock();

  if (r.starts_with(control::kOkPrefix)) {
    reply = r.substr(control::kOkPrefix.size());
    return true;
  }
  if (r.starts_with(control::kErrPrefix)) {
    reply = r.substr(control::kErrPrefix.size());
    return false;
  }
  reply = std::move(r);
  return true;
}

bool HelperClient::IsHelperConnected() {
  std::string reply;
  if (fd_.load() >= 0 && connected_ && SendHelperCommand(control::cmd::kPing, reply)) return true;
  DisconnectHelper();
  if (!ConnectHelperPipe()) return false;
  StartHelperReader();
  if (SendHelperCommand(control::cmd::kPing, reply)) return true;
  DisconnectHelper();
  return false;
}

bool HelperClient::LaunchHelperElevated() {
  std::string error;
  if (launcher_ && launcher_->LaunchElevated(options_.helperProgram, {"install"}, options_.installWait, error)) {
    UiLog("LaunchHelperElevated: install launched");
    return true;
  }
  UiLogError("LaunchHelperElevated: ShellExecuteEx failed err=" + (error.empty() ? std::string("0") : error));
  return false;
}

bool HelperClient::EnsureHelper() {
  if (IsHelperConnected()) return true;
  if (!LaunchHelperElevated()) return false;
  std::string reply;
  for (int i = 0; i < options_.pollAttempts; ++i) {
    if (!sleep_(options_.pollInterval)) return false;
    if (!ConnectHelperPipe()) continue;
    StartHelperReader();
    if (SendHelperCommand(control::cmd::kPing, reply)) return true;
    DisconnectHelper();
  }
  return false;
}

}  // namespace ql::host
