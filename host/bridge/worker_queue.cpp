#include "host/bridge/worker_queue.h"

namespace ql::host {

bool WorkerQueue::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  tasks_.push_back(std::move(task));
  // The thread starts with the first task, so a host that never talks to
  // the helper has no idle worker.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_all();
  return true;
}

void WorkerQueue::requestStop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(tasks_);
    cv_.notify_all();
  }
  // Dropped outside the lock: a task's captures may take other locks.
}

void WorkerQueue::stop() {
  requestStop();
  if (thread_.joinable() && !onWorkerThread()) thread_.join();
}

bool WorkerQueue::stopping() const {
  std::lock_guard lock(mu_);
  return stopping_;
}

bool WorkerQueue::sleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void WorkerQueue::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace ql::host
