#pragma once
// The listening end of the control socket: a Unix stream socket at a fixed
// path, readable and writable by the owner and the access group (0660), in a
// folder no other account can write to. Accept() waits for one client and can
// be woken from another thread by Stop().

#include "common/status.h"
#include "common/unique_fd.h"
#include "helper_service/control/peer_access.h"

#include <string>

namespace ql::helper {

class ControlSocket {
 public:
  ControlSocket();
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // Creates the socket at `path`; the access group (when it exists) becomes
  // the socket file's group. A stale socket file is replaced; while another
  // instance holds the path's lock ("<path>.lock") it is an error.
  Status Listen(const std::string& path, const std::string& accessGroup);

  // Takes the lock "<path>.lock" that makes this the one instance serving
  // `path` (Listen takes it too).
  Status AcquireInstanceLock(const std::string& path);

  // Waits for the next client; the connected descriptor, or none when
  // stopped or not listening. Failures to accept (no descriptor left, say)
  // are retried every 500 ms, so the waiting client is served once they pass.
  UniqueFd Accept();

  // From any thread: wakes a pending Accept() and makes later ones return -1.
  void Stop();
  bool Stopped() const;

  // Closes the listening socket, removes its file and releases the lock.
  void Close();

 private:
  void CloseListener();

  UniqueFd listenFd_;
  UniqueFd lockFd_;  // held while this instance owns the socket path
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::string path_;
};

}  // namespace ql::helper
