#include "app/core/fileshare/slot_autostart_service.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/clock.h"
#include "app/core/state/detached.h"
#include "app/core/state/timer_source.h"

#include <algorithm>
#include <coroutine>

namespace ql {

SlotAutostartService::SlotAutostartService(FileServerControllers& controllers, SettingsStore& repo,
                                           SlotAutostartOptions options)
    : controllers_(controllers), repo_(repo), options_(std::move(options)) {}

SlotAutostartService::~SlotAutostartService() {
  // A kick under way finds the service gone after its next wait.
  life_.end();
  if (retryTimer_) retryTimer_->stop();
}

qint64 SlotAutostartService::nowMs() const {
  return (options_.clock ? *options_.clock : SystemClock::instance()).nowMs();
}

TimerSource& SlotAutostartService::timers() {
  return options_.timers ? *options_.timers : static_cast<TimerSource&>(QtTimerSource::instance());
}

QCoro::Task<void> SlotAutostartService::ensureStarted() {
  LifeToken life = life_.token();
  co_await awaitHeadlessGone();
  if (life.gone()) co_return;
  co_await clearStaleRunning();
  if (life.gone()) co_return;
  co_await kick();
  if (life.gone()) co_return;
  scheduleRetry();
}

namespace {

// Resumes the awaiting coroutine when the timer fires.
struct TimerFired {
  OneShotTimer& timer;
  qint64 ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    timer.start(ms, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<void> SlotAutostartService::sleep(qint64 ms) {
  // On the service's timers, so tests move it by hand.
  const std::unique_ptr<OneShotTimer> timer = timers().makeTimer();
  co_await TimerFired{*timer, ms};
}

QCoro::Task<void> SlotAutostartService::awaitHeadlessGone() {
  if (!options_.host) co_return;
  LifeToken life = life_.token();
  const qint64 until = nowMs() + kHeadlessWaitMs;
  while (nowMs() < until) {
    bool running = false;
    try {
      running = co_await options_.host->headlessEngineAlive();
    } catch (...) {
      running = false;
    }
    if (life.gone() || !running) co_return;
    co_await sleep(kHeadlessPollMs);
    if (life.gone()) co_return;
  }
}

QCoro::Task<void> SlotAutostartService::clearStaleRunning() {
  if (cleared_) co_return;
  cleared_ = true;
  // No mark from an earlier run may claim a server that is not running.
  SettingsStore& repo = repo_;
  for (const auto& slot : AccountSlots(repo).listAccountSlots())
    co_await repo.setFor(settings::kFsRunning, slot.clientId, false);
}

SlotAutostartService::Plan SlotAutostartService::plan() {
  Plan p;
  std::vector<std::string> syncing;
  for (const auto& slot : AccountSlots(repo_).listAccountSlots()) {
    if (repo_.getFor(settings::kRemoteAccessAutostart, slot.clientId)) p.remoteAutostart.push_back(slot.clientId);
    const FileServerState& s = controllers_.controller(slot.clientId).state();
    if (s.config.isConfigured() && s.config.remoteEnabled && s.syncEnabled) syncing.push_back(slot.clientId);
  }
  const auto add = [&p](const std::string& id) {
    if (std::find(p.startList.begin(), p.startList.end(), id) == p.startList.end()) p.startList.push_back(id);
  };
  for (const auto& id : p.remoteAutostart) add(id);
  for (const auto& id : syncing) add(id);
  add(AccountSlots(repo_).getOrCreateClientId());
  return p;
}

bool SlotAutostartService::settled() {
  for (const auto& id : lastPlan_.startList) {
    const FileServerState& s = controllers_.controller(id).state();
    if (!s.running) return false;
    const bool remote = std::find(lastPlan_.remoteAutostart.begin(), lastPlan_.remoteAutostart.end(), id) !=
                        lastPlan_.remoteAutostart.end();
    // A slot switched on once and then off by its user counts as in force.
    if (remote && !s.config.remoteEnabled && !raised_.contains(id)) return false;
  }
  return true;
}

QCoro::Task<void> SlotAutostartService::kick() {
  if (kicking_) co_return;
  kicking_ = true;
  LifeToken life = life_.token();
  try {
    // A controller made for the plan reads its password in the background;
    // planned before that, its slot would look unconfigured and be left
    // out (and judged settled) until the next kick.
    for (const auto& slot : AccountSlots(repo_).listAccountSlots()) {
      try {
        co_await controllers_.controller(slot.clientId).loadSecrets();
      } catch (...) {
        // That slot says why when it starts.
      }
      if (life.gone()) co_return;
    }
    const Plan p = plan();
    lastPlan_ = p;
    if (!p.startList.empty()) {
      // Every slot at once; each controller runs its own starts one after
      // another.
      std::vector<QCoro::Task<void>> raises;
      for (const auto& id : p.startList) {
        const bool remote =
            std::find(p.remoteAutostart.begin(), p.remoteAutostart.end(), id) != p.remoteAutostart.end();
        raises.push_back(raise(id, remote));
      }
      for (auto& r : raises) co_await r;
      if (life.gone()) co_return;
      if (!lastAccountRefresh_ || nowMs() - *lastAccountRefresh_ >= kAccountRefreshMs) {
        lastAccountRefresh_ = nowMs();
        co_await syncSlotAccounts();
        if (life.gone()) co_return;
      }
      if (options_.host) co_await options_.host->refreshRemoteFloatingOverlay();
    }
  } catch (...) {
    // The next kick tries again.
  }
  if (life.alive()) kicking_ = false;
}

QCoro::Task<void> SlotAutostartService::raise(std::string slotId, bool remote) {
  LifeToken life = life_.token();
  try {
    FileServerControl& c = controllers_.controller(slotId);
    if (!c.state().running) co_await c.start();
    if (life.gone()) co_return;
    if (remote && !raised_.contains(slotId) && c.state().running && !c.state().config.remoteEnabled) {
      // Once per run: a user who switches it off afterwards keeps it off.
      raised_.insert(slotId);
      co_await c.setRemoteEnabled(true);
    }
  } catch (...) {
    // A slot that cannot start says why in its own state.
  }
}

QCoro::Task<void> SlotAutostartService::syncSlotAccounts() {
  if (!options_.fetchAccount) co_return;
  std::vector<QCoro::Task<void>> each;
  for (const auto& slot : AccountSlots(repo_).listAccountSlots()) each.push_back(syncSlotAccount(slot.clientId));
  for (auto& t : each) co_await t;
}

QCoro::Task<void> SlotAutostartService::syncSlotAccount(std::string slotId) {
  LifeToken life = life_.token();
  try {
    const BillingAccount account = co_await options_.fetchAccount(slotId);
    if (life.gone() || account.email.isEmpty()) co_return;
    FileServerControl& c = controllers_.controller(slotId);
    c.applyAccountToFileServer(account);
    runDetached(c.syncWithDevices(accountDeviceKeys(account), false), "SlotAutostartService.syncWithDevices");
  } catch (...) {
    // Only this slot's refresh failed.
  }
}

void SlotAutostartService::scheduleRetry() {
  if (retryTimer_) retryTimer_->stop();
  qint64 seconds = kSettledSeconds;
  if (settled()) {
    attempt_ = 0;
  } else {
    seconds = kBackoffSeconds[attempt_];
    if (attempt_ + 1 < kBackoffSeconds.size()) ++attempt_;
  }
  if (!retryTimer_) retryTimer_ = timers().makeTimer();
  retryDelayMs_ = seconds * 1000;
  LifeToken life = life_.token();
  retryTimer_->start(*retryDelayMs_, [this, life] {
    retryDelayMs_.reset();
    runDetached(
        [](SlotAutostartService* self, LifeToken life) -> QCoro::Task<void> {
          co_await self->kick();
          if (life.alive()) self->scheduleRetry();
        }(this, life),
        "SlotAutostartService.retry");
  });
}

}  // namespace ql
