#pragma once

// A home coordinator over the session of the tests (temporary preferences,
// the fake host, the stand-in account service, recording file servers,
// timers and a clock that move only when told), with a scripted VPN
// controller, scripted health checks and an application state moved by
// hand.

#include "app/core/home/app_state_source.h"
#include "app/core/home/home_coordinator.h"
#include "app/core/home/home_vpn_control.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/server_ping.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "tests/app/core/session/session_fixture.h"
#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/support/qt_print.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// Records what the coordinator asks of the controller, with the time of the
// hand-moved clock; connect fails with the scripted errors in turn.
class ScriptedVpnControl final : public HomeVpnControl {
 public:
  struct Call {
    std::string what;
    qint64 atMs;
  };

  explicit ScriptedVpnControl(const ManualClock& clock) : clock_(clock) {}

  QCoro::Task<void> connect(ConnectOptions options) override {
    record(options.userInitiated ? "connect" : "connect(quiet)");
    if (!connectFailures.empty()) {
      std::exception_ptr failure = connectFailures.front();
      if (connectFailures.size() > 1 || !repeatLastFailure) connectFailures.pop_front();
      if (failure) std::rethrow_exception(failure);
    }
    co_return;
  }
  QCoro::Task<bool> reconnectAvoiding(std::optional<std::string> serverId, std::optional<std::string> group) override {
    record("reconnectAvoiding(" + serverId.value_or("null") + "," + group.value_or("null") + ")");
    co_return reconnectAnswer;
  }
  QCoro::Task<bool> switchToServer(std::string serverId) override {
    record("switchToServer(" + serverId + ")");
    co_return switchAnswer;
  }
  QCoro::Task<bool> maybeSwitchToWhitelist() override {
    record("maybeSwitchToWhitelist");
    co_return whitelistAnswer;
  }
  QCoro::Task<bool> maybeReturnFromWhitelist() override {
    record("maybeReturnFromWhitelist");
    co_return false;
  }
  QCoro::Task<void> reapplyIfActive() override {
    record("reapplyIfActive");
    co_return;
  }
  void resetAutoAttempt() override { record("resetAutoAttempt"); }

  std::optional<std::string> activeOutboundId() const override { return active; }
  std::optional<std::string> lastAutoId() const override { return lastAuto; }
  std::vector<std::string> altProbeIds() const override { return alternatives; }
  bool userStoppedThisRun() const override { return userStopped; }
  bool stopRequested() const override { return stopped; }

  // The calls named `what` (a prefix), in order.
  std::vector<Call> callsOf(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.what.rfind(what, 0) == 0) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.what);
    return out;
  }

  std::vector<Call> calls;
  // Each connect takes the next; none left (or a null entry): it succeeds.
  std::deque<std::exception_ptr> connectFailures;
  // The last scripted failure repeats for ever.
  bool repeatLastFailure = false;
  bool reconnectAnswer = true;
  bool switchAnswer = true;
  bool whitelistAnswer = false;
  std::optional<std::string> active;
  std::optional<std::string> lastAuto;
  std::vector<std::string> alternatives;
  bool userStopped = false;
  bool stopped = false;

 private:
  void record(std::string what) { calls.push_back({std::move(what), clock_.nowMs()}); }
  const ManualClock& clock_;
};

// In front or not, as the test says; `resume` is the application coming
// back to the front.
class HandAppState final : public AppStateSource {
 public:
  bool inForeground() const override { return front; }
  void resume() {
    front = true;
    emit resumed();
  }
  bool front = true;
};

// Health checks answering from scripts; each records the time it was asked.
struct ScriptedChecks {
  bool internet = true;
  bool tunnel = true;
  bool telegram = true;
  std::vector<bool> alternatives;  // by index; missing: fails
  std::vector<qint64> internetAsked;
  std::vector<qint64> tunnelAsked;
  std::vector<int> alternativesAsked;
};

class CoordinatorTest : public SessionTest {
 protected:
  CoordinatorTest() {
    seedSlots({"slot-a"}, "slot-a");
    host_.answerValue(QStringLiteral("getBootVpn"), QStringLiteral("0\n"));
    host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("disconnected"));
    host_.sendOnListen(QStringLiteral("disconnected"));
    control_.stopped = false;
  }
  ~CoordinatorTest() override {
    coordinator_.reset();
    // Work the coordinator started (the Russian applications' recompute,
    // preferences writes) ends before the session goes.
    if (session_) spinUntil([&] { return session_->ruAppsBypass().pendingOperations() == 0; }, 20000);
    settle();
    ql::test::waitFor(flushTask());
    settle();
  }

  HomeCoordinator::Options coordinatorOptions() {
    HomeCoordinator::Options o;
    o.timers = &timers_;
    o.clock = &clock_;
    o.appState = &appState_;
    ScriptedChecks* checks = &checks_;
    const ManualClock* clock = &clock_;
    o.probes.internet = [checks, clock]() -> QCoro::Task<bool> {
      checks->internetAsked.push_back(clock->nowMs());
      co_return checks->internet;
    };
    o.probes.tunnelAlive = [checks, clock]() -> QCoro::Task<bool> {
      checks->tunnelAsked.push_back(clock->nowMs());
      co_return checks->tunnel;
    };
    o.probes.telegram = [checks]() -> QCoro::Task<bool> { co_return checks->telegram; };
    o.probes.altWorks = [checks](int i) -> QCoro::Task<bool> {
      checks->alternativesAsked.push_back(i);
      co_return static_cast<std::size_t>(i) < checks->alternatives.size() && checks->alternatives[i];
    };
    return o;
  }

  // Made over the session; the clock is then at "t0".
  HomeCoordinator& makeCoordinator(HomeCoordinator::Options options) {
    session();
    HomeCoordinator::Parts parts{
        session().vpn(), session().accounts(),    session().files(), session().updates(), control_,
        ping_,           session().ruAppsBypass()};
    t0_ = clock_.nowMs();
    coordinator_ = std::make_unique<HomeCoordinator>(parts, hooks_, std::move(options));
    QObject::connect(coordinator_.get(), &HomeCoordinator::message,
                     [this](const QString& text) { messages_.push_back(text); });
    return *coordinator_;
  }
  HomeCoordinator& makeCoordinator() { return makeCoordinator(coordinatorOptions()); }

  // Lets the coordinator run while the clock moves `ms` in steps of 250 ms;
  // each step also lets a little real time pass for the preferences'
  // writes, which finish on another thread.
  void runFor(qint64 ms) {
    for (qint64 t = 0; t < ms; t += 250) {
      settle();
      timers_.advance(std::min<qint64>(250, ms - t));
    }
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      ql::test::waitFor(sleepMs(1));
      spinTurns(3);
    }
  }
  // Milliseconds since the coordinator was made.
  qint64 since(qint64 atMs) const { return atMs - t0_; }

  void autoConnect(bool on) { ql::test::waitFor(session().settings().autoConnectOnLaunch().set(on)); }
  void choose(std::optional<std::string> choice) {
    ql::test::waitFor(session().settings().defaultServerId().set(std::move(choice)));
  }
  // Publishes a state word as the host would and waits until the container
  // shows it.
  void hostReports(const QString& word, VpnState expected) {
    // The host keeps saying so when it is asked again.
    host_.answerValue(QStringLiteral("getStatus"), word);
    host_.sendOnListen(word);
    session().vpn().vpnStatus();
    spinUntil([&] { return host_.statusListeners() > 0; });
    host_.pushStatus(word);
    spinUntil([&] { return session().vpn().vpnStatus().get().value == expected; });
    settle();
  }
  std::vector<QString> autoConnectLines() const {
    std::vector<QString> lines;
    for (const auto& c : host_.callsOf(QStringLiteral("appLog"))) {
      if (c.args.value("tag").toString() == QStringLiteral("AutoConnect"))
        lines.push_back(c.args.value("msg").toString());
    }
    return lines;
  }

  ScriptedVpnControl control_{clock_};
  TableMeasurer measurer_;
  ScriptedRandom random_;
  ServerPing ping_{measurer_, random_};
  HandAppState appState_;
  ScriptedChecks checks_;
  HomeCoordinator::Hooks hooks_;
  std::vector<QString> messages_;
  qint64 t0_ = 0;
  std::unique_ptr<HomeCoordinator> coordinator_;
};

}  // namespace ql::test
