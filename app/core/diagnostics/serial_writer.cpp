#include "app/core/diagnostics/serial_writer.h"

#include <QPromise>

#include <memory>

namespace ql {

SerialWriter::SerialWriter() : thread_([this] { run(); }) {}

SerialWriter::~SerialWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SerialWriter::post(std::function<void()> step) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(step));
  }
  changed_.notify_all();
}

QFuture<void> SerialWriter::idle() {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  post([promise] { promise->finish(); });
  return future;
}

void SerialWriter::waitIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void SerialWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> step = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      step();
    } catch (...) {
      // A step never ends the writer.
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace ql
