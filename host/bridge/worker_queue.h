#pragma once
// The one helper worker: a joinable thread that runs posted tasks one after
// the other, in posting order. Tasks never outlive their owner: stop() drops
// what has not started, wakes a task that sleeps in sleepFor(), and joins.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ql::host {

class WorkerQueue {
 public:
  WorkerQueue() = default;
  ~WorkerQueue() { stop(); }
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // False (and the task is dropped) once stop() began.
  bool post(std::function<void()> task);
  // Marks the queue stopping and drops queued tasks; the running one is
  // told through stopping() and sleepFor(). Does not wait.
  void requestStop();
  // requestStop(), then waits for the running task to end.
  void stop();
  bool stopping() const;
  // Sleeps up to `d`; false when woken early by a stop.
  bool sleepFor(std::chrono::milliseconds d);
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ql::host
