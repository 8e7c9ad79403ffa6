#pragma once
// The engine monitor: one thread per successful engine start. Every 400 ms it
// checks the engines: it declares the tunnel "connected" once they have had
// time to come up (in xray mode once the local SOCKS port accepts
// connections), restarts an engine that exits on its own (at most three
// times per start, then gives up with "error" and "disconnected"), and
// reconnects both engines when the best route to the VPN server has moved to
// another interface on three polls in a row.
//
// The decision logic works on the small `MonitoredEngines` interface and an
// injected clock, so it runs in tests without processes and in milliseconds;
// `EngineMonitorThread` binds it to the engine manager.

#include "common/status.h"
#include "platform/uplink_probe.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ql::helper {

class EngineManager;

// What the monitor reads and does on the engines it watches.
class MonitoredEngines {
 public:
  virtual ~MonitoredEngines() = default;
  // The run is meant to go on (a start succeeded and no stop cleared it).
  virtual bool Running() = 0;
  virtual void ClearRunning() = 0;
  // A stop is under way.
  virtual bool StopRequested() = 0;
  // sing-box runs alone (no xray behind it).
  virtual bool SingBoxOnly() = 0;
  // The engine was launched and its process has ended.
  virtual bool XrayDead() = 0;
  virtual bool SingBoxDead() = 0;
  virtual void SetEngineState(const std::string& word) = 0;
  // A line for the service log (tag "helper").
  virtual void Log(const std::string& line) = 0;
  // Kills both engines so they can be launched again: marks a stop under way,
  // kills, re-arms the kill guard, clears the stop mark.
  virtual void KillForRelaunch() = 0;
  virtual void KillEngines() = 0;
  // Returns when the previous TUN adapter is gone or the limit has passed.
  virtual void WaitTunGone(int limitMs) = 0;
  // Launches the engines again on the configuration files of the last start;
  // a failure carries the error text of the first launch that failed.
  virtual Status RelaunchEngines() = 0;
  // Index of the interface that carries the traffic to the VPN server, 0
  // when the watch is off or the route is unusable (`ProbeUplinkInterface`).
  virtual std::uint32_t ProbeUplink() = 0;
};

// Monotonic time and sleeping, injectable so tests run without waiting.
class MonitorClock {
 public:
  virtual ~MonitorClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void SleepFor(std::chrono::milliseconds d) = 0;
};

class SteadyMonitorClock : public MonitorClock {
 public:
  std::chrono::steady_clock::time_point Now() override;
  void SleepFor(std::chrono::milliseconds d) override;
};

struct EngineMonitorTiming {
  std::chrono::milliseconds poll{400};
  std::chrono::milliseconds connectedDelay{700};
  int tunGoneLimitMs = 15000;
  int maxRestarts = 3;
};

// True when a TCP connection to 127.0.0.1:port succeeds at once or within
// `timeout` (the socket becomes writable with no pending error).
bool SocksPortAccepts(int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

// The uplink towards `serverAddress` (an IPv4 literal): the index of the
// interface of the best route, or 0 when the address is empty or not IPv4,
// there is no route, the route goes through the engines' own TUN adapter
// (`tunIndex`, 0 = none), or through a loopback, virtual or tunnel interface.
// An interface whose type cannot be read counts as an uplink.
std::uint32_t ProbeUplinkInterface(const std::string& serverAddress, UplinkProbe& probe, std::uint32_t tunIndex);

class EngineMonitor {
 public:
  using SocksCheck = std::function<bool(int port)>;

  EngineMonitor(MonitoredEngines& engines, int socksPort, MonitorClock& clock, SocksCheck socksCheck,
                EngineMonitorTiming timing = {});
  // The thread body: returns when the run ends (cleared by a stop, an engine
  // died during a stop, or the monitor gave up).
  void Run();

 private:
  enum class Outcome { kContinue, kEnd, kGiveUp };
  Outcome CrashRestart(bool xrayDied);
  Outcome Reconnect(std::uint32_t now);
  bool EnginesUp();
  void GiveUp();

  MonitoredEngines& engines_;
  int socksPort_;
  MonitorClock& clock_;
  SocksCheck socksCheck_;
  EngineMonitorTiming timing_;

  std::chrono::steady_clock::time_point launchTime_;
  bool connected_ = false;
  std::uint32_t baseline_ = 0;
  std::uint32_t candidate_ = 0;
  int candidateCount_ = 0;
  int restarts_ = 0;
};

// The monitor thread body the engine manager starts after a successful start
// (`EngineManagerOptions::monitor`): real clock, 400 ms poll, the system's
// uplink probe.
void EngineMonitorThread(EngineManager& manager, int socksPort);

// The same body with other timing, uplink probe or SOCKS check (tests).
// Empty arguments take the defaults of `EngineMonitorThread`.
std::function<void(EngineManager&, int)> MakeEngineMonitorBody(EngineMonitorTiming timing,
                                                               std::shared_ptr<UplinkProbe> probe = nullptr,
                                                               EngineMonitor::SocksCheck socksCheck = nullptr);

}  // namespace ql::helper
