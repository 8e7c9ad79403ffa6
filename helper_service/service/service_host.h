#pragma once
// The server loop of the helper service and its stop path: creates the service
// objects, serves the control socket until a stop is requested, stops the
// engines and destroys the objects in a fixed order.

#include "helper_service/control/boot_control.h"
#include "helper_service/control/control_pipe.h"
#include "helper_service/control/control_socket.h"
#include "helper_service/control/peer_access.h"
#include "helper_service/engine/engine_manager.h"
#include "helper_service/selfserver/self_server_process.h"
#include "helper_service/selfserver/wg_server_process.h"
#include "helper_service/service/helper_log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace ql::helper {

struct ServerLoopOptions {
  std::string socketPath;   // empty: ql::control::SocketPath()
  std::string dataDir;      // empty: GetHelperDataDir()
  std::string programDir;   // empty: GetModuleDir()
  std::string accessGroup;  // empty: AccessGroupName()
  PeerCheck peerCheck;      // empty: IsPeerAllowed with the access group
  // How long a client may take over one request frame; zero: FrameTimeLimit().
  std::chrono::milliseconds frameTimeLimit{0};
  EngineManagerOptions engine;  // its log sink is bound to the helper log
  SelfServerOptions servers;    // both self-hosted servers (firewall, NAT, timings)
  // Called once the socket listens (tests wait for it).
  std::function<void()> onListening;
};

class ServiceHost {
 public:
  explicit ServiceHost(ServerLoopOptions options = {});
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Runs the server loop on the calling thread until RequestStop().
  void RunControlPipeServer();

  // The stop control, from any thread, any number of times (the first one
  // acts): stops the VPN and pauses the boot auto-start, closes the socket and
  // ends the current connection, after which the server loop ends.
  void RequestStop();
  bool StopRequested() const { return stop_.load(); }

  // Logs through the running service's log while the server loop runs (from
  // the engine manager's creation until its registry entry is cleared);
  // nothing before or after. Any thread, any lock held.
  void LogToHelper(std::string_view tag, std::string_view text);

 private:
  bool WaitForRetry();

  ServerLoopOptions options_;
  std::atomic<bool> stop_{false};
  std::mutex stopWaitMutex_;
  std::condition_variable stopWait_;
  // Entries read by the stop path; set and cleared under registryMutex_, so a
  // stop never touches an object that is being destroyed.
  std::mutex registryMutex_;
  // The log behind LogToHelper, guarded by its own mutex (never the registry
  // mutex, so logging never waits for a stop). A call holds it while it
  // writes, so the log is not destroyed under a writer; it is cleared with
  // the registry entries, so nothing follows the loop's last line.
  std::mutex logSinkMutex_;
  HelperLog* log_ = nullptr;
  EngineManager* engine_ = nullptr;
  BootControl* boot_ = nullptr;
  ControlSocket* socket_ = nullptr;
  ControlPipe* pipe_ = nullptr;
  SelfServerProcess* selfServer_ = nullptr;
  WgServerProcess* wgServer_ = nullptr;
};

}  // namespace ql::helper
