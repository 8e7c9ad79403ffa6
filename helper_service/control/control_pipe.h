#pragma once
// The control socket's server side: the accept loop (one client at a time),
// the connection loop with its framing, the command table and the push of
// engine state events.
//
// Lock order (outermost first): the boot VPN controller's mutex, the engine
// manager's locks, the client mutex, the write mutex; the log mutex is a leaf.
// An event caused by a command is written before that command's reply.

#include "common/status.h"
#include "helper_service/control/boot_control.h"
#include "helper_service/control/control_socket.h"
#include "helper_service/control/peer_access.h"
#include "helper_service/service/helper_log.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ql::helper {

// How long a client may take over one request frame, from its first byte (for
// a new connection: from the connection) to its last. Overridden by the
// environment variable (milliseconds), for the service and its tests.
inline constexpr const char* kFrameTimeLimitEnvVar = "QUILVPN_HELPER_FRAME_LIMIT_MS";
inline constexpr std::chrono::milliseconds kDefaultFrameTimeLimit{10000};
std::chrono::milliseconds FrameTimeLimit();

class ControlPipe {
 public:
  struct Services {
    BootControl* boot = nullptr;                // required (SetBootControl)
    std::function<std::string()> engineStatus;  // "status"
    std::function<std::string()> xrayVersion;   // "xrayversion"
    // The self-hosted servers' commands: the reply, or nullopt for a word
    // that is not theirs.
    std::function<std::optional<std::string>(std::string_view word, std::string_view message)> serverCommand;
    PeerCheck peerCheck;  // required: who may connect
    // "applyupdate" (installer path, expected SHA-256); a failure's text is
    // the reply's error code. Absent: the command is not supported.
    std::function<Status(const std::string&, const std::string&)> applyUpdate;
    // A client that connects and sends nothing, or stops inside a frame, for
    // this long is disconnected: one client is served at a time, so it would
    // hold every other one. Waiting between whole frames has no limit (the
    // desktop host keeps its connection open for its events).
    std::chrono::milliseconds frameTimeLimit = kDefaultFrameTimeLimit;
  };

  ControlPipe(HelperLog& log, Services services);
  ControlPipe(const ControlPipe&) = delete;
  ControlPipe& operator=(const ControlPipe&) = delete;

  // Sets the boot VPN controller when it is created after the pipe; before
  // the accept loop runs.
  void SetBootControl(BootControl* boot) { services_.boot = boot; }

  // Serves clients of `socket` one at a time until `stop` is set (the caller
  // sets it and then calls Stop()). A client whose credentials fail the peer
  // check is closed without a reply. After each client: the event target is
  // cleared and, unless the boot VPN is enabled, the engines are stopped.
  void RunAcceptLoop(ControlSocket& socket, const std::atomic<bool>& stop);

  // Serves one connected client until its connection ends.
  void HandlePipeClient(int fd);

  // The reply to one request message (the command's effects included).
  std::string Dispatch(std::string_view message);

  // The engine manager's state callback: "EV\n" + word to the connected
  // client, if any; dropped otherwise.
  void PushEngineEvent(const std::string& word);

  // One frame under the write mutex; true when all of it was written.
  bool SendReplyFrame(int fd, std::string_view message);

  // From any thread (the service stop): ends the current client's connection
  // and clears the event target. The descriptor itself is closed by the
  // accept loop, which owns it.
  void DisconnectClient();

 private:
  void SetEventTarget(int fd);

  HelperLog& log_;
  Services services_;
  std::mutex clientMutex_;
  int eventTarget_ = -1;  // guarded by clientMutex_
  std::mutex writeMutex_;
};

}  // namespace ql::helper
