#include "app/core/state/timer_source.h"

#include <QTimer>

namespace ql {

namespace {

class QtOneShot final : public OneShotTimer {
 public:
  QtOneShot() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback may restart or destroy this timer: take it out first.
      auto fire = std::exchange(fire_, {});
      if (fire) fire();
    });
  }
  void start(qint64 ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(static_cast<int>(ms));
  }
  void stop() override {
    timer_.stop();
    fire_ = {};
  }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<OneShotTimer> QtTimerSource::makeTimer() { return std::make_unique<QtOneShot>(); }

QtTimerSource& QtTimerSource::instance() {
  static QtTimerSource source;
  return source;
}

class ManualTimerSource::Timer final : public OneShotTimer {
 public:
  Timer(ManualTimerSource& source) : source_(&source), sourceLife_(source.life_.token()) {}
  ~Timer() override { stop(); }
  void start(qint64 ms, std::function<void()> fire) override {
    stop();
    if (sourceLife_.gone()) return;
    fire_ = std::move(fire);
    key_ = {source_->clock_.nowMs() + ms, source_->seq_++};
    source_->due_.emplace(key_, this);
    active_ = true;
  }
  void stop() override {
    if (!active_) return;
    active_ = false;
    fire_ = {};
    if (sourceLife_.gone()) return;
    auto [b, e] = source_->due_.equal_range(key_);
    for (auto it = b; it != e; ++it) {
      if (it->second == this) {
        source_->due_.erase(it);
        break;
      }
    }
  }
  bool isActive() const override { return active_; }
  void fire() {
    active_ = false;
    auto fire = std::exchange(fire_, {});
    if (fire) fire();
  }

 private:
  ManualTimerSource* source_;
  // A timer may outlive its source: it then neither queues nor unqueues.
  LifeToken sourceLife_;
  std::function<void()> fire_;
  std::pair<qint64, quint64> key_{};
  bool active_ = false;
};

ManualTimerSource::~ManualTimerSource() = default;

std::unique_ptr<OneShotTimer> ManualTimerSource::makeTimer() { return std::make_unique<Timer>(*this); }

void ManualTimerSource::advance(qint64 ms) {
  const qint64 until = clock_.nowMs() + ms;
  while (!due_.empty() && due_.begin()->first.first <= until) {
    auto it = due_.begin();
    Timer* timer = it->second;
    clock_.set(it->first.first);
    due_.erase(it);
    timer->fire();
  }
  clock_.set(until);
}

}  // namespace ql
