#pragma once
// The service's server loop in the test's own process, on a thread of its
// own: the tests that drive the service in-process start it, wait for its
// control socket and end it the same way.

#include "helper_service/service/service_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ql::helper::test {

struct ServiceLoop {
  // Makes `options` tell this loop when the control socket listens.
  void NoteListening(ServerLoopOptions& options) {
    listening = false;
    options.onListening = [this] {
      std::lock_guard l(m);
      listening = true;
      cv.notify_all();
    };
  }

  // Starts the loop with `options` (prepared by NoteListening) and waits
  // until its control socket listens.
  void RunLoop(const ServerLoopOptions& options) {
    host = std::make_unique<ServiceHost>(options);
    loop = std::thread([this] { host->RunControlPipeServer(); });
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [this] { return listening; }));
  }

  // Ends the loop if it runs.
  void StopLoop() {
    if (!loop.joinable()) return;
    host->RequestStop();
    loop.join();
  }

  std::unique_ptr<ServiceHost> host;
  std::thread loop;
  std::mutex m;
  std::condition_variable cv;
  bool listening = false;
};

}  // namespace ql::helper::test
