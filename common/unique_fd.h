#pragma once
// Owner of one POSIX file descriptor: closes it when destroyed or given
// another, moves but never copies, so every return path closes it exactly
// once. -1 means "none".
//
// Between fork() and exec() in a child, only reset() and get() are used
// (close() is async-signal-safe); the child leaves with _exit(), so no
// destructor runs there.

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace ql {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller owns it then.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and takes `fd` instead. The error
  // of close() is lost and errno is kept: the calls that care use close().
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) {
      const int saved = errno;
      ::close(old);
      errno = saved;
    }
  }

  // Closes now and says whether close() succeeded (errno tells why not): a
  // written file's last write-back error can surface only here. Closing
  // nothing succeeds.
  [[nodiscard]] bool close() noexcept {
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

// pipe2() into two owners: data written to `writeEnd` is read from
// `readEnd`. `flags` as for pipe2 (O_CLOEXEC, O_NONBLOCK). False with errno
// set, and both left empty, when no pipe could be made.
[[nodiscard]] inline bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags = O_CLOEXEC) {
  int fds[2];
  if (::pipe2(fds, flags) != 0) {
    readEnd.reset();
    writeEnd.reset();
    return false;
  }
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

}  // namespace ql
