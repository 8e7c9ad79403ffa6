#pragma once

// Waits for threads of this program to have really ended, not just to have
// been reported finished.
//
// Qt reports a thread finished (QThread::wait returns, a network manager's
// destructor returns) a moment before the thread itself ends; only then does
// libcrypto release the thread's own state (its random generators, its error
// queue). A program that exits meanwhile runs OpenSSL's exit clean-up
// alongside that thread, and the leak check at exit reports the thread's
// state as leaked inside libcrypto on a loaded machine.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace ql::test {

// A network manager's worker thread: Qt names threads after their class, and
// the kernel keeps the first 15 characters.
inline constexpr std::string_view kNetworkWorkerThread = "QNetworkAccessM";

// True once no thread of this program has a name starting with `prefix`;
// false when one is still there after `limit`.
inline bool ThreadsGone(std::string_view prefix, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool found = false;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with(prefix)) found = true;
    }
    if (!found) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// For a test program whose code under test makes network managers of its
// own: once the tests are done, every manager's worker has ended before the
// program goes on to exit.
class NetworkWorkersEndBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(ThreadsGone(kNetworkWorkerThread)) << "a network manager's worker thread outlived its manager";
  }
};

}  // namespace ql::test
