#pragma once

// Holds work on other threads (a hashing thread, a worker) at a point the
// test chooses, until the test opens the gate.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ql::test {

class ThreadGate {
 public:
  // Called on the held thread: counts the arrival and waits for `open`. The
  // limit only keeps a broken test from hanging the run.
  void pass() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Threads that arrived so far.
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

}  // namespace ql::test
