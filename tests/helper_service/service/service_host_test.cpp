#include "helper_service/service/service_host.h"

#include "tests/helper_service/control_client.h"
#include "tests/helper_service/service_loop.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ql::helper {
namespace {

using test::ControlClient;
using test::readFile;
using test::splitLines;
using test::TempDir;

// The server loop in this process, with its folders and socket in a private
// temporary folder.
class ServiceHostTest : public ::testing::Test, public test::ServiceLoop {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    std::filesystem::create_directories(tmp.file("data"));
    std::filesystem::create_directories(tmp.file("engines"));
    options.socketPath = tmp.file("helper.sock");
    options.dataDir = tmp.file("data");
    options.programDir = tmp.file("engines");
    options.peerCheck = [](const PeerCredentials&) { return true; };
    options.engine.killOrphans = false;
    NoteListening(options);
  }

  void run() { RunLoop(options); }

  // The host goes before the temporary folder it logs into.
  void TearDown() override {
    StopLoop();
    host.reset();
  }

  std::string logPath() const { return tmp.file("data/helper.log"); }

  TempDir tmp;
  ServerLoopOptions options;
};

// Other parts of the service log through LogToHelper from their own threads,
// also while the service stops. Their lines reach the log while the loop
// runs, never follow its last line, and a call racing the end of the loop
// neither writes into a destroyed log nor crashes.
TEST_F(ServiceHostTest, LogToHelperWritesOnlyWhileTheLoopRuns) {
  host = std::make_unique<ServiceHost>(options);
  host->LogToHelper("selfserver", "before the loop");  // no log yet: dropped
  run();
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([this, &done, t] {
      for (int i = 0; !done.load(); ++i) host->LogToHelper("wgserver", std::to_string(t) + ":" + std::to_string(i));
    });
  }
  // Let the writers reach the file before the stop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readFile(logPath()).find("[wgserver] ") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host->RequestStop();
  loop.join();
  done = true;
  for (auto& w : writers) w.join();

  // The writers may have filled the file past its limit: look at the backup
  // too for everything but the last line.
  auto lines = splitLines(readFile(logPath() + ".1"));
  const std::size_t backupLines = lines.size();
  for (auto& l : splitLines(readFile(logPath()))) lines.push_back(std::move(l));
  ASSERT_GT(lines.size(), backupLines);
  EXPECT_EQ(lines.back(), "[helper] service: server loop ended");
  if (backupLines == 0) {
    EXPECT_EQ(lines.front(), "[helper] service: server loop started");
  }
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[wgserver] "); }),
            lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "[selfserver] before the loop"), lines.end());

  const auto size = std::filesystem::file_size(logPath());
  host->LogToHelper("selfserver", "after the loop");
  EXPECT_EQ(std::filesystem::file_size(logPath()), size);
}

}  // namespace
}  // namespace ql::helper
