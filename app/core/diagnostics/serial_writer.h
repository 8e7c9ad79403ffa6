#pragma once

#include <QFuture>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ql {

// One plain thread that runs steps in the order they were posted. Once
// started it needs no descriptor (a new Qt thread makes an event dispatcher
// with descriptors of its own), so the error log is still written when the
// process has none left.
class SerialWriter {
 public:
  SerialWriter();
  // Runs what is still queued, then ends the thread.
  ~SerialWriter();
  SerialWriter(const SerialWriter&) = delete;
  SerialWriter& operator=(const SerialWriter&) = delete;

  void post(std::function<void()> step);
  // Completes when every step posted before has run.
  QFuture<void> idle();
  // The same, blocking.
  void waitIdle();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ql
