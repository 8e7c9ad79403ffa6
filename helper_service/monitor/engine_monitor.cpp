/*
 * Turns polled engine and route state into restarts, reconnects and state words. The thread body
 * wraps the engine manager in an adapter, adds a steady clock and the uplink probe, and hands them
 * to an `EngineMonitor`, whose `Run` loops until the run is cleared or given up. Each poll looks
 * at dead processes first, then at readiness, then at the uplink. Both recovery paths kill the
 * engines, wait for the old TUN adapter, relaunch, and start the readiness delay again. The
 * counters belong to the thread in `Run`, so they carry no lock.
 */
#include "helper_service/monitor/engine_monitor.h"

#include "common/unique_fd.h"
#include "helper_service/engine/engine_manager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ql::helper {
namespace {

// The engine manager as the monitor sees it.
class ManagerEngines : public MonitoredEngines {
 public:
  ManagerEngines(EngineManager& manager, UplinkProbe& probe) : manager_(manager), probe_(probe) {}

  bool Running() override { return manager_.IsRunning(); }
  void ClearRunning() override { manager_.ClearRunning(); }
  bool StopRequested() override { return manager_.StopRequested(); }
  bool SingBoxOnly() override { return manager_.SingBoxOnly(); }
  bool XrayDead() override { return manager_.XrayDead(); }
  bool SingBoxDead() override { return manager_.SingBoxDead(); }
  void SetEngineState(const std::string& word) override { manager_.SetEngineState(word); }
  void Log(const std::string& line) override { manager_.Log("helper", line); }
  // The stop mark is set and cleared within this one call on the monitor thread, so the check in
  // `Run` does not take the monitor's own kill for a requested stop.
  void KillForRelaunch() override {
    manager_.SetStopRequested(true);
    manager_.KillEngines();
    manager_.RearmKillGuard();
    manager_.SetStopRequested(false);
  }
  void KillEngines() override { manager_.KillEngines(); }
  void WaitTunGone(int limitMs) override { manager_.WaitTunGone(limitMs); }
  Status RelaunchEngines() override { return manager_.RelaunchEngines(); }
  // Server address and TUN index are read afresh for each probe, since a relaunch may bring the
  // adapter back under another index.
  std::uint32_t ProbeUplink() override {
    return ProbeUplinkInterface(manager_.ServerAddress(), probe_, manager_.FindTunInterfaceIndex());
  }

 private:
  EngineManager& manager_;
  UplinkProbe& probe_;
};

}  // namespace

void EngineMonitorThread(EngineManager& manager, int socksPort) {
  MakeEngineMonitorBody(EngineMonitorTiming{})(manager, socksPort);
}

std::function<void(EngineManager&, int)> MakeEngineMonitorBody(EngineMonitorTiming timing,
                                                               std::shared_ptr<UplinkProbe> probe,
                                                               EngineMonitor::SocksCheck socksCheck) {
  if (!probe) probe = MakeSystemUplinkProbe();
  if (!socksCheck) socksCheck = [](int port) { return SocksPortAccepts(port); };
  // The probe is captured as a shared pointer and lives as long as the returned function; adapter,
  // clock and monitor are locals of each call, so two runs share no counters.
  return [timing, probe, socksCheck](EngineManager& manager, int socksPort) {
    ManagerEngines engines(manager, *probe);
    SteadyMonitorClock clock;
    EngineMonitor(engines, socksPort, clock, socksCheck, timing).Run();
  };
}

std::chrono::steady_clock::time_point SteadyMonitorClock::Now() { return std::chrono::steady_clock::now(); }

void SteadyMonitorClock::SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

bool SocksPortAccepts(int port, std::chrono::milliseconds timeout) {
  if (port <= 0 || port > 65535) return false;
  const UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  const int fd = probe.get();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool up = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    up = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    if (r == 1 && (p.revents & POLLOUT)) {
      // Writable only means that the connect has finished, and a refused one gets here too;
      // SO_ERROR tells them apart.
      int err = -1;
      socklen_t len = sizeof err;
      up = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  return up;
}

std::uint32_t ProbeUplinkInterface(const std::string& serverAddress, UplinkProbe& probe, std::uint32_t tunIndex) {
  if (serverAddress.empty()) return 0;
  in_addr addr{};
  if (inet_pton(AF_INET, serverAddress.c_str(), &addr) != 1) return 0;
  // The address stays in network byte order, as `inet_pton` wrote it.
  auto index = probe.BestInterface(addr.s_addr);
  if (!index || *index == 0) return 0;
  // The route runs through the engines' own tunnel: not an uplink.
  if (tunIndex != 0 && *index == tunIndex) return 0;
  auto type = probe.InterfaceType(*index);
  if (!type) return *index;
  if (*type == iftype::kSoftwareLoopback || *type == iftype::kPropVirtual || *type == iftype::kTunnel) return 0;
  return *index;
}

EngineMonitor::EngineMonitor(MonitoredEngines& engines, int socksPort, MonitorClock& clock, SocksCheck socksCheck,
                             EngineMonitorTiming timing)
    : engines_(engines), socksPort_(socksPort), clock_(clock), socksCheck_(std::move(socksCheck)), timing_(timing) {}

void EngineMonitor::Run() {
  launchTime_ = clock_.Now();
  connected_ = false;
  baseline_ = engines_.ProbeUplink();
  candidate_ = 0;
  candidateCount_ = 0;
  restarts_ = 0;
  if (!engines_.Running()) return;

  while (engines_.Running()) {
    clock_.SleepFor(timing_.poll);
    // The run may have been cleared during the sleep; without this second look, engines ended by a
    // stop could be taken for a crash.
    if (!engines_.Running()) return;

    const bool xrayDead = engines_.XrayDead();
    const bool singBoxDead = engines_.SingBoxDead();
    if (xrayDead || singBoxDead) {
      if (engines_.StopRequested()) {
        // The engines are being stopped on purpose: no restart, no state.
        engines_.ClearRunning();
        return;
      }
      if (CrashRestart(xrayDead) == Outcome::kGiveUp) {
        GiveUp();
        return;
      }
      continue;  // no uplink check in the poll of a restart
    }

    // With the default timing the second poll, about 800 ms after the launch, is the first that
    // can pass the 700 ms delay. A SOCKS port that does not accept yet is simply tried again on
    // the next poll.
    if (!connected_ && clock_.Now() - launchTime_ >= timing_.connectedDelay && EnginesUp()) {
      connected_ = true;
      engines_.SetEngineState(kStateConnected);
    }

    // With no uplink at the start the watch stays off for this run.
    if (baseline_ == 0) continue;
    const std::uint32_t now = engines_.ProbeUplink();
    // A poll without a usable route breaks the streak just like a return to the baseline, so a
    // short outage alone never causes a reconnect.
    if (now == 0 || now == baseline_) {
      candidate_ = 0;
      candidateCount_ = 0;
    } else if (now == candidate_) {
      // With baseline 3, readings 7, 7, 7 count 1, 2, 3 and the third reconnects; 7, 9, 7 starts
      // over at 1 each time.
      if (++candidateCount_ >= 3 && Reconnect(now) == Outcome::kGiveUp) {
        GiveUp();
        return;
      }
    } else {
      candidate_ = now;
      candidateCount_ = 1;
    }
  }
}

bool EngineMonitor::EnginesUp() {
  // sing-box alone counts as up once it has run for the delay, but an engine
  // that died since the crash check of this poll is never announced: the
  // next poll restarts it instead.
  if (engines_.XrayDead() || engines_.SingBoxDead()) return false;
  if (engines_.SingBoxOnly()) return true;
  return socksCheck_ && socksCheck_(socksPort_);
}

// `restarts_` is not reset after a recovery, so the limit covers the whole run: with 3 allowed,
// the fourth crash gives up. A failed relaunch gives up at once, whatever attempts are left.
EngineMonitor::Outcome EngineMonitor::CrashRestart(bool xrayDied) {
  engines_.Log(xrayDied ? "xray.exe exited unexpectedly" : "sing-box.exe exited unexpectedly");
  if (restarts_ >= timing_.maxRestarts) {
    engines_.Log("движок падает повторно — сдаёмся, нужен ручной старт");
    return Outcome::kGiveUp;
  }
  ++restarts_;
  engines_.Log("движок умер — перезапуск " + std::to_string(restarts_) + "/" + std::to_string(timing_.maxRestarts));
  engines_.SetEngineState(kStateConnecting);
  engines_.KillForRelaunch();
  engines_.WaitTunGone(timing_.tunGoneLimitMs);
  if (Status launched = engines_.RelaunchEngines(); !launched.ok()) {
    engines_.Log("перезапуск движка не удался: " + launched.error());
    return Outcome::kGiveUp;
  }
  launchTime_ = clock_.Now();
  connected_ = false;
  return Outcome::kContinue;
}

// A network change does not use up a crash restart.
EngineMonitor::Outcome EngineMonitor::Reconnect(std::uint32_t now) {
  engines_.Log("аплинк сменился (if " + std::to_string(baseline_) + "→" + std::to_string(now) +
               ") → реконнект движков");
  engines_.KillForRelaunch();
  engines_.SetEngineState(kStateConnecting);
  engines_.WaitTunGone(timing_.tunGoneLimitMs);
  if (Status launched = engines_.RelaunchEngines(); !launched.ok()) {
    engines_.Log("реконнект после смены сети: launch failed: " + launched.error());
    return Outcome::kGiveUp;
  }
  launchTime_ = clock_.Now();
  connected_ = false;
  // The new interface becomes the reference only after a successful launch; with the old one kept,
  // the following polls would count towards another reconnect.
  baseline_ = now;
  candidate_ = 0;
  candidateCount_ = 0;
  return Outcome::kContinue;
}

// "disconnected" is the word that remains, set once the kill call has returned; the running mark
// goes last, so the run still counts as active during the cleanup.
void EngineMonitor::GiveUp() {
  engines_.SetEngineState(kStateError);
  engines_.KillEngines();
  engines_.SetEngineState(kStateDisconnected);
  engines_.ClearRunning();
}

}  // namespace ql::helper
