#include "app/core/update/update_recheck_service.h"

#include "app/core/state/error_log.h"

#include <QDebug>

namespace ql {

namespace {

// `running` belongs to the service: cleared only while `token` says it lives.
QCoro::Task<void> runOnce(QCoro::Task<void> run, bool& running, LifeToken token) {
  try {
    co_await std::move(run);
  } catch (...) {
    // The next tick tries again; a failed check only means no news.
    qInfo().noquote() << "update re-check failed:" << QString::fromStdString(describeError(std::current_exception()));
  }
  if (token.alive()) running = false;
}

}  // namespace

UpdateRecheckService::UpdateRecheckService(Action action, TimerSource& timers, std::chrono::milliseconds period)
    : action_(std::move(action)), timers_(timers), period_(period) {}

UpdateRecheckService::~UpdateRecheckService() { stop(); }

void UpdateRecheckService::start() {
  if (armed_) return;
  armed_ = true;
  if (!timer_) timer_ = timers_.makeTimer();
  arm();
}

void UpdateRecheckService::stop() {
  armed_ = false;
  if (timer_) timer_->stop();
}

// A one-shot timer started again at every tick: the ticks keep the period
// whatever the action does.
void UpdateRecheckService::arm() {
  timer_->start(period_.count(), [this] {
    arm();
    tick();
  });
}

void UpdateRecheckService::tick() {
  if (running_) return;
  running_ = true;
  std::optional<QCoro::Task<void>> run;
  try {
    run.emplace(action_());
  } catch (...) {
    running_ = false;
    return;
  }
  // A run that ends after the service went touches nothing of it.
  runOnce(std::move(*run), running_, life_.token());
}

}  // namespace ql
