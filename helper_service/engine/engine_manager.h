// The helper service's one engine object: turns a start request into
// configuration files in the data folder and running engine programs, keeps
// the engine state word with its change callback, stops the engines and
// answers the xray version query.
#pragma once

#include "common/control_protocol.h"
#include "common/status.h"
#include "helper_service/engine/engine_config_check.h"
#include "helper_service/engine/engine_process.h"
#include "helper_service/engine/tun_adapter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ql::helper {

class EngineManager;

// State words, as they travel in "EV" messages and "status" replies: the
// protocol's own (control::state), as C strings for the std::string API here.
inline constexpr const char* kStateDisconnected = control::state::kDisconnected.data();
inline constexpr const char* kStateConnecting = control::state::kConnecting.data();
inline constexpr const char* kStateConnected = control::state::kConnected.data();
inline constexpr const char* kStateError = control::state::kError.data();

// Called with the new state word, on the thread that changed the state,
// never while the manager holds its state lock.
using EngineStateCallback = std::function<void(const std::string& word)>;

// Where the manager and the engines' output lines go ("helper", "xray",
// "singbox" tags). The service binds it to its log.
using EngineLogSink = std::function<void(std::string_view tag, std::string_view text)>;

// Body of the engine monitor thread, started after every successful start
// with the manager and the local SOCKS port of the request.
using EngineMonitorBody = std::function<void(EngineManager& manager, int socksPort)>;

// A parsed start request.
struct EngineStartRequest {
  std::string config;  // passed on as bytes, never parsed
  int socksPort = 10808;
  std::vector<std::string> dnsServers;  // xray mode only
  std::string splitMode = "none";       // xray mode only
  std::vector<std::string> splitApps;   // xray mode only
  std::string engine = "xray";          // exactly "singbox" selects sing-box mode
};

struct EngineManagerOptions {
  EngineLogSink log;                     // empty: lines are dropped
  EngineMonitorBody monitor;             // empty: no monitor thread is started
  std::shared_ptr<TunAdapterProbe> tun;  // empty: the system's adapter list
  // Sleep and monotonic clock of the TUN wait; tests make them instant.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
  // How long a start waits for the previous TUN adapter to disappear.
  int tunWaitLimitMs = 15000;
  // How long the version query may take before the program is killed.
  int versionLimitMs = 5000;
  // DNS resolver of the xray-mode TUN front end when the request names none.
  std::string publicDnsResolver = "1.1.1.1";
  // Executable names that always bypass the tunnel in xray mode.
  std::vector<std::string> directProcessNames = {"xray", "quilvpn_helper"};
  // Program file names inside the program folder.
  std::string singBoxProgram = "sing-box";
  std::string xrayProgram = "xray";
  // Kill engines left over from an earlier run of the service at construction.
  bool killOrphans = true;
};

class EngineManager {
 public:
  EngineManager(std::string programDir, std::string dataDir, EngineManagerOptions options = {});
  ~EngineManager();
  EngineManager(const EngineManager&) = delete;
  EngineManager& operator=(const EngineManager&) = delete;

  // Writes the configuration files and launches the engines; a failure's
  // text is the "start" reply. A running start is stopped first.
  Status EngineStart(const EngineStartRequest& request, EngineStateCallback onState);
  Status EngineStart(const std::string& config, int socksPort, const std::vector<std::string>& dnsServers,
                     const std::string& splitMode, const std::vector<std::string>& splitApps, const std::string& engine,
                     EngineStateCallback onState);
  // Stops the monitor and both engines; "disconnected" only when they ran.
  void EngineStop();
  // The state word, copied under the state lock.
  std::string EngineStatus() const;
  // First line of "xray version", or empty.
  std::string GetXrayVersion();

  // ---- Used by the engine monitor ----
  // Stores the word and calls the callback when it changed.
  void SetEngineState(const std::string& word);
  // Terminates and releases both engine processes, once until re-armed.
  void KillEngines();
  void RearmKillGuard() { killGuard_.store(false); }
  // Launches the engines again on the configuration files of the last start
  // (xray then sing-box in xray mode).
  Status RelaunchEngines();
  bool IsRunning() const { return running_.load(); }
  void ClearRunning() { running_.store(false); }
  bool StopRequested() const { return stopRequested_.load(); }
  void SetStopRequested(bool value) { stopRequested_.store(value); }
  bool SingBoxOnly() const { return singBoxOnly_.load(); }
  // An engine is dead when it was launched, not released, and has ended.
  bool XrayDead() { return xrayProcess_.IsActive() && xrayProcess_.HasEnded(); }
  bool SingBoxDead() { return singBoxProcess_.IsActive() && singBoxProcess_.HasEnded(); }
  pid_t XrayPid() const { return xrayProcess_.ProcessId(); }
  pid_t SingBoxPid() const { return singBoxProcess_.ProcessId(); }
  // The IPv4 address the uplink watch follows; empty = no watch.
  const std::string& ServerAddress() const { return serverAddress_; }
  unsigned FindTunInterfaceIndex();
  // Returns when no TUN adapter is left or the limit has passed.
  void WaitTunGone(int limitMs);
  void Log(std::string_view tag, std::string_view text) const;
  const std::string& ProgramDir() const { return programDir_; }
  const std::string& DataDir() const { return dataDir_; }
  std::string SingBoxConfigPath() const;
  std::string XrayConfigPath() const;

 private:
  Status Launch(EngineProcess& record, const std::string& program, std::vector<std::string> args,
                const std::string& tag);
  Status LaunchSingBox();
  Status LaunchXray();
  void JoinMonitor();
  void RemoveConfigFiles();

  std::string programDir_;
  std::string dataDir_;
  EngineManagerOptions options_;
  std::shared_ptr<TunAdapterProbe> tun_;
  ProcessLauncher launcher_;
  mutable std::mutex stateLock_;
  EngineProcess xrayProcess_;
  EngineProcess singBoxProcess_;
  EngineStateCallback onState_;
  std::string state_ = kStateDisconnected;
  std::string serverAddress_;
  std::mutex monitorLock_;  // two stopping threads must not join one thread
  std::thread monitor_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> killGuard_{false};
  std::atomic<bool> singBoxOnly_{false};
  std::atomic<bool> assetVariableSet_{false};
};

// Replaces the rule-set placeholders by the paths of the rule-set files in
// the program folder (backslashes become forward slashes).
std::string ReplaceRuleSetPlaceholders(const std::string& config, const std::string& programDir);

// The folders an engine configuration may name files in: the data folder
// and the rule-set files of the program folder.
EngineConfigFolders EngineConfigFoldersOf(const std::string& programDir, const std::string& dataDir);

// What a start needs from the program folder and finds missing there: the
// engine programs of the mode (xray mode: xray, then sing-box; otherwise
// sing-box) and, in sing-box mode, the rule-set files `config` names by their
// placeholders. The engines and rule sets do not come with the package, so
// the failure names the missing file and where it belongs:
// "sing-box is missing: the VPN engine program belongs at <dir>/sing-box".
Status CheckEngineFiles(const std::string& programDir, const std::string& singBoxProgram,
                        const std::string& xrayProgram, bool singBoxOnly, const std::string& config);

// IPv4 literals under "endpoint" (port cut off) and "address" keys, in order
// of discovery, without duplicates.
std::vector<std::string> ExtractServerEndpoints(const std::string& config);

// Writes the bytes whole, owner-only (0600).
Status WriteTextFile(const std::string& path, const std::string& bytes);

}  // namespace ql::helper
