// What the two self-hosted servers (the VLESS server run by xray and the
// WireGuard server run by sing-box) have in common: the server process with
// its start check, the status, the watch thread that restarts a server that
// died, the bind tests, the key-line reading, and the threads nobody else
// waits for (recovery and restarts), which the object itself outlives.
//
// Locking: `lock_` (recursive: a start calls the stop) guards the process and
// every field of the server. A stop waits for the watch thread while holding
// it; the watch thread therefore never blocks on it: it only tries to take
// it, and gives up once a stop has asked it to end.
//
// A restart handed to its own thread, and the recovery, remember how many
// stops had happened when they were decided and give up when another stop (an
// explicit one, the service stop, or a newer start's own stop) came since.
#pragma once

#include "helper_service/engine/engine_process.h"
#include "helper_service/selfserver/firewall_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ql::helper {

// Writes one line to the helper log; absent: nothing is logged.
using ServerLogSink = std::function<void(std::string_view tag, std::string_view text)>;

struct SelfServerOptions {
  std::shared_ptr<FirewallBackend> firewall;  // empty: nftables
  std::shared_ptr<NatBackend> nat;            // WireGuard only; empty: nftables
  std::chrono::milliseconds watchPeriod{5000};
  std::chrono::milliseconds aliveCheck{500};   // a start's wait before it calls the server alive
  std::chrono::milliseconds orphanPause{300};  // after ending a leftover server at recovery
  int terminateWaitMs = 3000;
  int keyToolLimitMs = 10000;
  std::string xrayProgram = "xray";
  std::string singBoxProgram = "sing-box";
  std::string procRoot = "/proc";
};

struct KeyPair {
  bool ok = false;
  std::string privateKey;
  std::string publicKey;
};

// Reads a key tool's output: lines split at "\n"; a line's label is the text
// before its first ":" without white space and in lower case, its value the
// text after it without leading blanks and tabs and without trailing CR, LF
// and blanks. "privatekey" gives the private key; the public key comes from a
// label equal to "publickey" (`exactPublicLabel`) or one of 9 or more
// characters containing it. Later lines win; ok when both keys are there.
KeyPair ParseKeyLines(std::string_view output, bool exactPublicLabel);

// Whether nothing holds the port: a bind to 0.0.0.0 and the port. TCP binds
// with SO_REUSEADDR, so connections of a server that has just ended (in
// TIME_WAIT) do not count while a listener does. A port outside 0..65535 is
// never free.
bool IsTcpPortFree(int port);
bool IsUdpPortFree(int port);

class ServerProcessBase {
 public:
  ServerProcessBase(const ServerProcessBase&) = delete;
  ServerProcessBase& operator=(const ServerProcessBase&) = delete;

  void SetLogSink(ServerLogSink sink);
  // "running" while the process lives, else "stopped".
  std::string ServerStatus();
  // Runs the recovery routine once on a thread of its own; it gives way to
  // any start or stop asked for after this call.
  void StartRecovery();

 protected:
  ServerProcessBase(std::string exeDir, std::string dataDir, std::string tag, SelfServerOptions options);
  // Derived destructors call BeginShutdown(), stop their server and call
  // WaitForThreads() first.
  virtual ~ServerProcessBase();

  // The recovery routine; it starts nothing when a stop came after
  // `stopsSeen` stops.
  virtual void Recover(std::uint64_t stopsSeen) = 0;
  // Under `lock_`, once the watch thread has found the process dead: the
  // start that brings it back (with the values of the last start), or empty
  // when the configuration cannot be read.
  virtual std::function<void()> RestartTask() = 0;

  void Log(const std::string& text);
  // Launches `program` from the program folder and waits `aliveCheck`. Empty
  // on success; else logs "CreateProcess <shownName> не удался, err=<n>" or
  // "<engineName> умер сразу после старта, код=<n>" and returns "start_failed".
  std::string LaunchServer(const std::string& program, std::vector<std::string> args, const std::string& shownName,
                           const std::string& engineName);
  // Ends the watch thread and the process; counts the stop.
  void StopMonitorAndProcess();
  void StartMonitorIfNone();
  // Runs `start` under `lock_` unless a stop happened since `stopsSeen` or
  // the object is going away.
  void StartUnlessStoppedSince(std::uint64_t stopsSeen, const std::function<void()>& start);
  std::uint64_t StopCount();
  // Runs `task` on a thread that the object waits for before it goes.
  void RunDetached(std::function<void()> task);
  void WaitForThreads();
  // From here on no recovery or restart starts the server again.
  void BeginShutdown();
  // Creates the data folder (owner-only); failures are left to the writes.
  void EnsureDataDir() const;
  // Writes a file holding a private key or a marker: owner-only, truncated.
  bool WriteServerFile(const std::string& path, const std::string& bytes) const;
  static bool ReadWholeFile(const std::string& path, std::string& bytes);
  // The explicit stop's part (under lock_): the marker and, for a port above
  // 0, the firewall rule go; the port is forgotten; `stoppedLine` is logged.
  void ForgetWanted(const std::string& markerPath, const std::string& ruleName, const std::string& stoppedLine);
  // Recovery's last steps, unless a stop came since `stopsSeen`: when the
  // port is taken (`portFree` says), a leftover server of `program` running
  // `configPath` is ended first (logging `orphanLine`); then `start` runs.
  void RecoverStart(std::uint64_t stopsSeen, bool (*portFree)(int), int port, const std::string& program,
                    const std::string& configPath, const std::string& orphanLine, const std::function<void()>& start);
  // Replaces the firewall rule `name` by one for `port`; logs the outcome.
  void AddFirewallRule(const std::string& name, Transport transport, int port);
  void DeleteFirewallRule(const std::string& name);
  KeyPair RunKeyTool(const std::string& program, std::vector<std::string> args, const std::string& workDir,
                     bool exactPublicLabel);

  const std::string exeDir_;
  const std::string dataDir_;
  const std::string tag_;
  SelfServerOptions options_;
  std::recursive_mutex lock_;
  std::shared_ptr<FirewallBackend> firewall_;
  ProcessLauncher launcher_;  // outlives the process it started
  EngineProcess process_;
  bool running_ = false;
  int port_ = 0;

 private:
  void MonitorLoop();
  // Ends leftover processes of `program` from the program folder that run
  // the configuration `configPath`, and only those: a VPN engine from the
  // same folder runs another configuration and stays.
  void KillOrphanServer(const std::string& program, const std::string& configPath);

  std::uint64_t stopCount_ = 0;  // guarded by lock_
  bool closing_ = false;         // guarded by lock_
  std::thread monitorThread_;    // guarded by lock_
  std::atomic<bool> stopMonitor_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::mutex sinkMutex_;
  ServerLogSink logSink_;
  std::mutex threadsMutex_;
  std::condition_variable threadsDone_;
  int threads_ = 0;
};

}  // namespace ql::helper
