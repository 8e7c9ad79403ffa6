#include "helper_service/control/control_socket.h"

#include "helper_service/service/helper_paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ql::helper {
namespace {

// How long Accept() waits before trying again when the process is out of
// descriptors or memory.
constexpr int kAcceptRetryMs = 500;

Status ErrnoFailure(const std::string& what) { return Status::failure(what + ": " + std::strerror(errno)); }

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whoever can write to the folder could replace the socket (or its lock) with
// their own; refuse a folder that other accounts can write to.
Status CheckFolder(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0) return ErrnoFailure("socket folder " + dir);
  if (!S_ISDIR(dst.st_mode)) return Status::failure("socket folder is not a folder: " + dir);
  if ((dst.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dst.st_uid != 0 && dst.st_uid != ::geteuid()))
    return Status::failure("socket folder " + dir + " is writable by other accounts");
  return {};
}

}  // namespace

ControlSocket::ControlSocket() {
  // Without the wake pipe Accept() still works; only Stop() cannot wake it.
  (void)makePipe(wakeRead_, wakeWrite_, O_CLOEXEC | O_NONBLOCK);
}

ControlSocket::~ControlSocket() { Close(); }

Status ControlSocket::AcquireInstanceLock(const std::string& path) {
  if (lockFd_.valid()) return {};
  if (Status folder = CheckFolder(path); !folder.ok()) return folder;
  // One instance per socket path: the lock is held for as long as the socket
  // is served. Probing the socket by connecting would count as a client
  // session of the running instance, and ending it would stop its engines.
  const std::string lockPath = path + ".lock";
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return ErrnoFailure("lock " + lockPath);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return Status::failure("another helper instance is serving " + path);
  lockFd_ = std::move(lock);
  return {};
}

Status ControlSocket::Listen(const std::string& path, const std::string& accessGroup) {
  CloseListener();
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return Status::failure("socket path is empty or too long: " + path);

  if (Status folder = CheckFolder(path); !folder.ok()) return folder;
  if (Status lock = AcquireInstanceLock(path); !lock.ok()) return lock;

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Status::failure("socket path exists and is not a socket: " + path);
    if (::unlink(path.c_str()) != 0) return ErrnoFailure("remove stale socket " + path);
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return ErrnoFailure("socket");
  // Owner-only until the group and mode are set below. bind() creates the
  // file with the socket's own mode (less the umask), so set that instead of
  // the process-wide umask, which other threads' files would pick up.
  ::fchmod(fd.get(), 0600);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return ErrnoFailure("bind " + path);
  gid_t gid = 0;
  if (!accessGroup.empty() && LookupGroup(accessGroup, gid) && ::chown(path.c_str(), static_cast<uid_t>(-1), gid) == 0)
    ::chmod(path.c_str(), 0660);
  if (::listen(fd.get(), 8) != 0) {
    Status failed = ErrnoFailure("listen " + path);
    ::unlink(path.c_str());
    return failed;
  }
  listenFd_ = std::move(fd);
  path_ = path;
  return {};
}

UniqueFd ControlSocket::Accept() {
  // After a failure that a retry at once would only repeat (out of
  // descriptors or memory: the client stays queued and poll() keeps
  // reporting it), wait before trying again, or until Stop().
  auto waitBeforeRetry = [this] {
    pollfd wake{wakeRead_.get(), POLLIN, 0};
    while (::poll(&wake, wakeRead_.valid() ? 1 : 0, kAcceptRetryMs) < 0 && errno == EINTR) {
    }
  };
  while (listenFd_.valid()) {
    pollfd fds[2] = {{listenFd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    int n = ::poll(fds, wakeRead_.valid() ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      waitBeforeRetry();
      continue;
    }
    if (Stopped()) return {};
    if ((fds[0].revents & POLLIN) == 0) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) waitBeforeRetry();
      continue;
    }
    UniqueFd client(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.valid()) return client;
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
    waitBeforeRetry();
  }
  return {};
}

void ControlSocket::Stop() {
  if (wakeWrite_.valid()) {
    char b = 1;
    (void)!::write(wakeWrite_.get(), &b, 1);
  }
}

bool ControlSocket::Stopped() const {
  if (!wakeRead_.valid()) return false;
  pollfd p{wakeRead_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void ControlSocket::Close() {
  CloseListener();
  lockFd_.reset();
}

void ControlSocket::CloseListener() {
  if (listenFd_.valid()) {
    listenFd_.reset();
    struct stat st {};
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace ql::helper
