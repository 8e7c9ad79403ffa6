#pragma once
// The control socket's server side: the accept loop (each client served on a
// thread of its own, commands carried out one at a time), the connection loop
// with its framing, the command table and the push of engine state events.
//
// Lock order (outermost first): the command mutex, the boot VPN controller's
// mutex, the engine manager's locks, the client mutex, a client's write
// mutex; the log mutex is a leaf. An event caused by a command is written
// before that command's reply.

#include "common/status.h"
#include "helper_service/control/boot_control.h"
#include "helper_service/control/control_socket.h"
#include "helper_service/control/peer_access.h"
#include "helper_service/service/helper_log.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // this long is disconnected, so silent clients cannot fill the client
    // slots. Waiting between whole frames has no limit (the desktop host
    // keeps its connection open for its events).
    std::chrono::milliseconds frameTimeLimit = kDefaultFrameTimeLimit;
  };

  ControlPipe(HelperLog& log, Services services);
  ControlPipe(const ControlPipe&) = delete;
  ControlPipe& operator=(const ControlPipe&) = delete;

  // Sets the boot VPN controller when it is created after the pipe; before
  // the accept loop runs.
  void SetBootControl(BootControl* boot) { services_.boot = boot; }

  // At most this many clients are served at once; more wait in the listen
  // backlog until one leaves. Each may hold a request of up to 64 MiB.
  static constexpr std::size_t kMaxClients = 8;

  // Serves clients of `socket`, each on a thread of its own, until `stop` is
  // set (the caller sets it and then calls Stop()); returns after every
  // client's thread has ended. One client's request, or its idle
  // connection, never holds another's. A client whose credentials fail the
  // peer check is closed without a reply. When the last client has left,
  // the engines are stopped unless the boot VPN is enabled.
  void RunAcceptLoop(ControlSocket& socket, const std::atomic<bool>& stop);

  // Serves one connected client until its connection ends.
  void HandlePipeClient(int fd);

  // The reply to one request message (the command's effects included): the
  // handler its command word names in the table of commands.
  std::string Dispatch(std::string_view message);

  // The engine manager's state callback: "EV\n" + word to every connected
  // client; dropped when there is none.
  void PushEngineEvent(const std::string& word);

  // One frame under the client's write mutex; true when all of it was
  // written.
  bool SendReplyFrame(int fd, std::string_view message);

  // From any thread (the service stop): ends every client's connection and
  // clears the event targets. The descriptors themselves are closed by the
  // accept loop, which owns them.
  void DisconnectClient();

 private:
  // One command's handler: the pipe, the command word and the whole message.
  using CommandHandler = std::string (*)(ControlPipe&, std::string_view word, std::string_view message);
  static const std::map<std::string_view, CommandHandler>& Commands();

  struct Client {
    int fd = -1;
    std::mutex write;  // one frame at a time on this connection
  };

  std::shared_ptr<Client> AddClient(int fd);
  // Removes the client; true when it was the last one.
  bool RemoveClient(const std::shared_ptr<Client>& client);
  std::shared_ptr<Client> FindClient(int fd);
  bool Send(Client& client, std::string_view message);

  HelperLog& log_;
  Services services_;
  std::mutex commandMutex_;  // commands and the end-of-client stop, one at a time
  std::mutex clientMutex_;
  std::vector<std::shared_ptr<Client>> clients_;  // guarded by clientMutex_
};

}  // namespace ql::helper
