#pragma once
// Test doubles for the engine monitor: engines whose deaths, relaunch results
// and uplink are scripted poll by poll, and a clock whose sleep advances
// virtual time at once and runs the script of the next poll.

#include "helper_service/monitor/engine_monitor.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ql::helper::testing {

class ScriptedEngines : public MonitoredEngines {
 public:
  bool running = true;
  bool stopRequested = false;
  bool singBoxOnly = true;
  bool xrayActive = false;
  bool xrayAlive = true;
  bool singBoxActive = true;
  bool singBoxAlive = true;
  // Answers of SingBoxDead taken before the live state, one per query.
  std::deque<bool> singBoxDeadAnswers;
  // Error texts of the next relaunches (empty = success); none left = success.
  std::deque<std::string> relaunchErrors;
  // The interface index every uplink probe returns until the script changes it.
  std::uint32_t uplink = 0;
  // Everything the monitor did, in order: "state X", "log X", "kill-relaunch",
  // "wait-tun", "relaunch", "kill", "clear-running".
  std::vector<std::string> events;
  std::function<void()> onWaitTun;      // runs while the monitor waits for the TUN adapter
  std::function<std::int64_t()> nowMs;  // stamps "state" events, for timing checks
  std::vector<std::pair<std::int64_t, std::string>> states;

  // Starts in xray mode: both engines launched and alive.
  void UseXrayMode() {
    singBoxOnly = false;
    xrayActive = true;
  }
  void KillSingBox() { singBoxAlive = false; }
  void KillXray() { xrayAlive = false; }

  bool Running() override { return running; }
  void ClearRunning() override {
    running = false;
    events.push_back("clear-running");
  }
  bool StopRequested() override { return stopRequested; }
  bool SingBoxOnly() override { return singBoxOnly; }
  bool XrayDead() override { return xrayActive && !xrayAlive; }
  bool SingBoxDead() override {
    if (!singBoxDeadAnswers.empty()) {
      bool v = singBoxDeadAnswers.front();
      singBoxDeadAnswers.pop_front();
      return v;
    }
    return singBoxActive && !singBoxAlive;
  }
  void SetEngineState(const std::string& word) override {
    events.push_back("state " + word);
    states.emplace_back(nowMs ? nowMs() : 0, word);
  }
  void Log(const std::string& line) override { events.push_back("log " + line); }
  void KillForRelaunch() override {
    events.push_back("kill-relaunch");
    xrayActive = singBoxActive = false;
  }
  void KillEngines() override {
    events.push_back("kill");
    xrayActive = singBoxActive = false;
  }
  void WaitTunGone(int limitMs) override {
    events.push_back("wait-tun " + std::to_string(limitMs));
    if (onWaitTun) onWaitTun();
  }
  Status RelaunchEngines() override {
    events.push_back("relaunch");
    if (!relaunchErrors.empty()) {
      std::string e = relaunchErrors.front();
      relaunchErrors.pop_front();
      if (!e.empty()) return Status::failure(e);
    }
    xrayActive = !singBoxOnly;
    xrayAlive = true;
    singBoxActive = true;
    singBoxAlive = true;
    return {};
  }
  std::uint32_t ProbeUplink() override { return uplink; }

  // The events that match a prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
};

class ScriptedClock : public MonitorClock {
 public:
  // Called after each sleep with the number of the poll about to run (1, 2, ...).
  std::function<void(int poll)> onPoll;
  // Number of polls that run before the script stops the run.
  int maxPolls = 1000;
  ScriptedEngines* engines = nullptr;

  std::chrono::steady_clock::time_point Now() override { return start_ + elapsed_; }
  void SleepFor(std::chrono::milliseconds d) override {
    elapsed_ += d;
    ++polls_;
    if (onPoll) onPoll(polls_);
    if (polls_ > maxPolls && engines) engines->running = false;
  }
  std::int64_t ElapsedMs() const { return elapsed_.count(); }
  int Polls() const { return polls_; }

 private:
  std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
  std::chrono::milliseconds elapsed_{0};
  int polls_ = 0;
};

}  // namespace ql::helper::testing
