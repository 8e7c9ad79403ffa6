#include "helper_service/monitor/boot_vpn_controller.h"

#include "tests/helper_service/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Profile(const std::string& owner, const std::string& config = "{\"outbounds\":[]}") {
  return "start\nPORT=10808\nOWNER=" + owner +
         "\nENGINE=singbox\nSPLITMODE=none\nSPLIT=\nDNS=\nCONFIG=" + std::to_string(config.size()) + "\n" + config;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void PutFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  fs::create_directories(fs::path(path).parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The engines as the controller sees them through its callbacks.
class FakeEngines {
 public:
  BootVpnCallbacks Callbacks() {
    return {
        .start =
            [this](const std::string& profile) {
              std::unique_lock lock(mutex_);
              starts_.push_back(profile);
              if (onStart) onStart(profile);
              state_ = startError.empty() ? "connected" : "error";
              changed_.notify_all();
              return Status::fromErrorText(startError);
            },
        .stop =
            [this] {
              std::lock_guard lock(mutex_);
              ++stops_;
              state_ = "disconnected";
            },
        .status =
            [this] {
              std::lock_guard lock(mutex_);
              return state_;
            },
        .log =
            [this](const std::string& line) {
              std::lock_guard lock(mutex_);
              logs_.push_back(line);
              changed_.notify_all();
            },
    };
  }

  // Waits (up to a generous bound) until `n` starts, `bootLogs` of them
  // logged by the boot thread, have happened.
  bool WaitForStarts(std::size_t n, std::size_t bootLogs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return starts_.size() >= n && logs_.size() >= bootLogs; });
  }
  void SetState(const std::string& s) {
    std::lock_guard lock(mutex_);
    state_ = s;
  }
  std::vector<std::string> Starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  int Stops() {
    std::lock_guard lock(mutex_);
    return stops_;
  }

  std::string startError;  // set before the controller exists; empty: success
  std::function<void(const std::string&)> onStart;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string state_ = "disconnected";
  std::vector<std::string> starts_;
  std::vector<std::string> logs_;
  int stops_ = 0;
};

class BootVpnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    root = tmp.path();
    bootDir = root + "/boot";
    path = bootDir + "/vpn-start";
  }
  std::unique_ptr<BootVpnController> Make(std::chrono::milliseconds period = 20ms) {
    return std::make_unique<BootVpnController>(path, engines.Callbacks(), period);
  }

  test::TempDir tmp;
  std::string root, bootDir, path;
  FakeEngines engines;
};

TEST_F(BootVpnTest, StoredProfileBringsTheVpnUpWithoutAClient) {
  const std::string p = Profile("alice");
  ASSERT_EQ(WriteBootProfile(path, p).error(), "");
  auto boot = Make(1h);  // the first check runs at once, not after a period
  ASSERT_TRUE(engines.WaitForStarts(1, 1));
  EXPECT_THAT(engines.Starts(), ::testing::ElementsAre(p));
  EXPECT_THAT(engines.Logs(), ::testing::ElementsAre("boot VPN: started"));
  EXPECT_EQ(boot->GetBootVpn(), "1\nalice");
}

TEST_F(BootVpnTest, ProfileFilesThatCannotBeTrustedLeaveTheBootVpnOff) {
  const std::string valid = Profile("alice");
  std::string wrongCount = valid;
  wrongCount.push_back('x');
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"CONFIG count does not match", [&](const std::string& p) { PutFile(p, wrongCount); }},
      {"empty file", [&](const std::string& p) { PutFile(p, ""); }},
      {"not a start request", [&](const std::string& p) { PutFile(p, "Start" + valid.substr(5)); }},
      {"writable by others", [&](const std::string& p) { PutFile(p, valid, 0602); }},
      {"writable by the group", [&](const std::string& p) { PutFile(p, valid, 0620); }},
      {"a link to a valid profile",
       [&](const std::string& p) {
         PutFile(p + ".target", valid);
         fs::create_symlink(p + ".target", p);
       }},
      {"a folder", [&](const std::string& p) { fs::create_directories(p); }},
      {"larger than 16 MiB",
       [&](const std::string& p) {
         const std::string big(kMaxBootProfileBytes, 'x');
         PutFile(p, Profile("alice", big));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(bootDir, ec);
    c.make(path);
    const std::string before = fs::is_regular_file(path) ? ReadFile(path) : "";
    EXPECT_EQ(LoadBootProfile(path), "");
    auto boot = Make();
    EXPECT_EQ(boot->GetBootVpn(), "0\n");
    boot.reset();
    EXPECT_TRUE(engines.Starts().empty());
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "a refused file stays on disk";
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(ReadFile(path), before);
    }
  }
  EXPECT_EQ(LoadBootProfile(root + "/missing"), "");
}

TEST_F(BootVpnTest, EnablingNeedsAStartFirst) {
  auto boot = Make();
  EXPECT_EQ(boot->SetBootVpn(true).error(), "connect_before_enabling_boot_vpn");
  EXPECT_EQ(boot->GetBootVpn(), "0\n");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(boot->SetBootVpn(false).error(), "") << "turning off with no file succeeds";
}

TEST_F(BootVpnTest, EnablingAfterAStopStartsTheStoppedProfileAtOnce) {
  auto boot = Make(1h);  // only the signal of the enable can start it in time
  const std::string p = Profile("bob");
  ASSERT_EQ(boot->AcceptStartProfile(p).error(), "");
  boot->PauseAndStopVpn();
  EXPECT_EQ(engines.Stops(), 1);
  ASSERT_EQ(boot->SetBootVpn(true).error(), "");
  ASSERT_TRUE(engines.WaitForStarts(2, 1));
  EXPECT_THAT(engines.Starts(), ::testing::ElementsAre(p, p));
  EXPECT_THAT(engines.Logs(), ::testing::ElementsAre("boot VPN: started"));
  EXPECT_EQ(ReadFile(path), p);
  EXPECT_EQ(boot->GetBootVpn(), "1\nbob");

  ASSERT_EQ(boot->SetBootVpn(false).error(), "");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(boot->GetBootVpn(), "0\nbob") << "the owner of the last start is still reported";
}

TEST_F(BootVpnTest, ProfileFileIsOwnerOnlyInAnOwnerOnlyFolder) {
  const mode_t old = umask(0);  // even a permissive umask gives nothing away
  const std::string error = WriteBootProfile(path, Profile("carol")).error();
  umask(old);
  ASSERT_EQ(error, "");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(bootDir), 0700u);
  EXPECT_EQ(LoadBootProfile(path), Profile("carol"));
}

TEST_F(BootVpnTest, FailedEngineIsRestartedButNotWhilePaused) {
  auto boot = Make();
  const std::string p = Profile("dave");
  ASSERT_EQ(boot->AcceptStartProfile(p).error(), "");
  ASSERT_EQ(boot->SetBootVpn(true).error(), "");
  engines.SetState("error");
  ASSERT_TRUE(engines.WaitForStarts(2, 1)) << "an engine in error is started again";

  boot->PauseAndStopVpn();             // "stop": engines stopped, state disconnected
  std::this_thread::sleep_for(300ms);  // fifteen periods
  EXPECT_EQ(engines.Starts().size(), 2u) << "a paused boot VPN is not restarted";
  EXPECT_EQ(boot->GetBootVpn(), "1\ndave") << "pausing does not turn it off";

  ASSERT_EQ(boot->AcceptStartProfile(p).error(), "");  // a start clears the pause
  engines.SetState("disconnected");
  ASSERT_TRUE(engines.WaitForStarts(4, 2));
}

TEST_F(BootVpnTest, FailingBootStartIsRetriedEveryPeriod) {
  PutFile(path, Profile("erin"));
  engines.startError = "launch failed";
  auto boot = Make();
  ASSERT_TRUE(engines.WaitForStarts(3, 3));
  const auto logs = engines.Logs();
  EXPECT_TRUE(
      std::all_of(logs.begin(), logs.end(), [](const std::string& l) { return l == "boot VPN: retry after failure"; }));
}

TEST_F(BootVpnTest, NewStartReplacesTheFileBeforeTheEngineStarts) {
  auto boot = Make(1h);
  ASSERT_EQ(boot->AcceptStartProfile(Profile("first")).error(), "");
  ASSERT_EQ(boot->SetBootVpn(true).error(), "");
  PutFile(path + ".tmp", "half a profile from an interrupted write");
  std::string seenByEngine;
  engines.onStart = [&](const std::string&) { seenByEngine = ReadFile(path); };
  const std::string second = Profile("second", "{\"route\":{}}");
  ASSERT_EQ(boot->AcceptStartProfile(second).error(), "");
  EXPECT_EQ(seenByEngine, second);
  EXPECT_FALSE(fs::exists(path + ".tmp")) << "the leftover temporary file is gone";
  EXPECT_EQ(boot->GetBootVpn(), "1\nsecond");
}

TEST_F(BootVpnTest, InvalidStartChangesNothing) {
  auto boot = Make(1h);
  ASSERT_EQ(boot->AcceptStartProfile(Profile("kept")).error(), "");
  boot->PauseAndStopVpn();
  std::string bad = Profile("intruder");
  bad.pop_back();
  EXPECT_EQ(boot->AcceptStartProfile(bad).error(), "invalid_boot_profile");
  EXPECT_EQ(engines.Starts().size(), 1u);
  EXPECT_EQ(boot->GetBootVpn(), "0\nkept");
}

TEST_F(BootVpnTest, FileErrorsLeaveTheFlagsAndTheOldProfile) {
  auto boot = Make(1h);
  ASSERT_EQ(boot->AcceptStartProfile(Profile("old")).error(), "");
  ASSERT_EQ(boot->SetBootVpn(true).error(), "");

  // The temporary name is taken by something unlink cannot remove.
  fs::create_directories(path + ".tmp/x");
  EXPECT_EQ(boot->AcceptStartProfile(Profile("new")).error(), "boot_profile_write_failed");
  EXPECT_EQ(ReadFile(path), Profile("old"));
  EXPECT_EQ(boot->GetBootVpn(), "1\nold") << "the last profile stays the previous one";
  EXPECT_EQ(engines.Starts().size(), 1u) << "nothing is started";
  fs::remove_all(path + ".tmp");

  // The profile's name is a folder with content: it cannot be deleted.
  fs::remove(path);
  fs::create_directories(path + "/x");
  EXPECT_EQ(boot->SetBootVpn(false).error(), "boot_profile_remove_failed");
  EXPECT_EQ(boot->GetBootVpn(), "1\nold");
  fs::remove_all(path);

  // The boot folder cannot be created: a file holds its name.
  fs::remove_all(bootDir);
  PutFile(bootDir, "not a folder");
  EXPECT_EQ(WriteBootProfile(path, Profile("x")).error(), "boot_profile_directory_failed");
}

TEST_F(BootVpnTest, ClientDisconnectStopsTheEnginesOnlyWhileTheBootVpnIsOff) {
  auto boot = Make(1h);
  boot->StopUnlessBootVpnEnabled();
  EXPECT_EQ(engines.Stops(), 1);
  ASSERT_EQ(boot->AcceptStartProfile(Profile("frank")).error(), "");
  ASSERT_EQ(boot->SetBootVpn(true).error(), "");
  boot->StopUnlessBootVpnEnabled();
  EXPECT_EQ(engines.Stops(), 1);
}

TEST(BootProfileOwner, TakesTheFirstOwnerLine) {
  struct Case {
    std::string profile;
    std::string owner;
  };
  const Case cases[] = {
      {Profile("slot-7"), "slot-7"},
      {Profile(""), ""},
      {"start\nPORT=1\nCONFIG=1\nx", ""},
      {"start\nOWNER=a\nOWNER=b\n", "a"},
      {"start\nOWNER=tail", "tail"},
      {"OWNER=nofeed\n", ""},  // only a line that a line feed opens counts
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BootProfileOwner(c.profile), c.owner) << c.profile;
}

// A writer killed at an arbitrary moment leaves either the old or the new
// profile, never a mix or a torn file.
TEST_F(BootVpnTest, KilledWriterLeavesAWholeProfile) {
  const std::string a = Profile("a", std::string(1 << 20, 'a'));
  const std::string b = Profile("b", std::string(1 << 20, 'b'));
  ASSERT_EQ(WriteBootProfile(path, a).error(), "");
  for (int delayMs : {1, 7, 23, 61}) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) (void)WriteBootProfile(path, i % 2 ? a : b);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string now = LoadBootProfile(path);
    EXPECT_TRUE(now == a || now == b) << "after " << delayMs << " ms: " << now.size() << " bytes";
  }
  ASSERT_EQ(WriteBootProfile(path, a).error(), "") << "the next write replaces whatever the kill left";
  EXPECT_EQ(LoadBootProfile(path), a);
}

}  // namespace
}  // namespace ql::helper
