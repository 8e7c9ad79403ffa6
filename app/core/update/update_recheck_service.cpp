#include "app/core/update/update_recheck_service.h"

#include "app/core/state/error_log.h"

#include <QDebug>

namespace ql {

namespace {

QCoro::Task<void> runOnce(QCoro::Task<void> run, std::shared_ptr<bool> running) {
  try {
    co_await std::move(run);
  } catch (...) {
    // The next tick tries again; a failed check only means no news.
    qInfo().noquote() << "update re-check failed:" << QString::fromStdString(describeError(std::current_exception()));
  }
  *running = false;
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
  if (state_->running) return;
  state_->running = true;
  // The flag outlives the service, so a run that ends after it is gone
  // touches nothing freed.
  std::shared_ptr<bool> running(state_, &state_->running);
  std::optional<QCoro::Task<void>> run;
  try {
    run.emplace(action_());
  } catch (...) {
    state_->running = false;
    return;
  }
  runOnce(std::move(*run), std::move(running));
}

}  // namespace ql
