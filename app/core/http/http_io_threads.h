#pragma once

// The process's HTTP I/O threads: each runs an event loop of its own, on
// which the connections handed to it live (socket, parser, handler), so
// serving files never runs on the window's thread. Threads start when first
// asked for and run until the application object goes (again for a later
// one).

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace ql {

class HttpIoThreads {
 public:
  // The pool of the running application; made on first use on the
  // application's thread.
  static HttpIoThreads& instance();

  // Threads one listener spreads its connections over: `cap`, or one per
  // core when `cap` is 0 or less.
  static int threadsFor(int cap);

  // An object living on I/O thread `i` (0-based), to post work to with
  // postToThread (thread_post.h); the thread is started if it is not yet.
  QObject* thread(int i);

  // Stops every thread once what was posted to it has run (their event
  // loops end; whatever still lives on them stays there). Run when the
  // application object goes.
  void shutDown();

  ~HttpIoThreads();

 private:
  struct Worker {
    QThread thread;
    std::unique_ptr<QObject> anchor;
  };

  std::mutex mutex_;  // guards workers_: listeners on any thread ask for threads
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace ql
