// The engine monitor on the real engine manager with the fake engine
// programs: real processes killed by hand, the real SOCKS check, and a
// scripted uplink (the machine's own routes are never consulted).
#include "fake_engines.h"
#include "helper_service/engine/engine_manager.h"
#include "helper_service/monitor/engine_monitor.h"
#include "tests/helper_service/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ql::test::FreeLoopbackPort;

// A loopback port bound but not listening while this lives: connects to it
// are refused, and nobody else can bind it.
struct PortHold {
  int fd = -1;
  int port = 0;
  // Leaves sin_port at zero, so the kernel picks a free port and getsockname reads the number
  // back. If the socket or the bind fails, `port` stays 0, which the test refuses before it uses
  // it.
  PortHold() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~PortHold() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same descriptor a second time and free the port while the other holder
  // still relies on it.
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;
};

class NoTunAdapter : public TunAdapterProbe {
 public:
  unsigned FindTunInterfaceIndex() override { return 0; }
};

// Every address routes through `uplink`; with `alternate` set, each probe
// answers the other of two interfaces.
class ScriptedUplink : public UplinkProbe {
 public:
  // Atomic because the test thread changes these while the monitor thread probes.
  std::atomic<std::uint32_t> uplink{2};
  std::atomic<bool> alternate{false};
  std::optional<std::uint32_t> BestInterface(std::uint32_t) override {
    // fetch_xor returns the old bit and flips it, so the answers run 4, 3, 4, 3. Both differ from
    // the starting uplink 2, so each one looks like a move, but none comes twice in a row.
    if (alternate.load()) return flip_.fetch_xor(1) ? 3u : 4u;
    return uplink.load();
  }
  // A loopback, virtual or tunnel type would be filtered out as no uplink, and the scripted moves
  // would go unnoticed.
  std::optional<std::uint32_t> InterfaceType(std::uint32_t) override { return iftype::kEthernet; }

 private:
  std::atomic<int> flip_{0};
};

// Runs the manager with short monitor timings and collects what it reports. The callbacks append
// to `states_` and `logs_` under `mutex_` while the test thread waits on `changed_` or takes
// copies. The restart limit is left at its default, which is the 3 in the expected log lines.
class MonitorWithEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path();
    ql::test::InstallFakeEngines(root_ / "bin");
    fs::create_directories(root_ / "data");
    uplink_ = std::make_shared<ScriptedUplink>();
    EngineManagerOptions options;
    options.log = [this](std::string_view tag, std::string_view text) {
      std::lock_guard lock(mutex_);
      if (tag == "helper") logs_.emplace_back(text);
    };
    EngineMonitorTiming timing;
    timing.poll = 40ms;
    timing.connectedDelay = 80ms;
    options.monitor = MakeEngineMonitorBody(timing, uplink_);
    options.tun = std::make_shared<NoTunAdapter>();
    options.killOrphans = false;
    manager_ = std::make_unique<EngineManager>((root_ / "bin").string(), (root_ / "data").string(), options);
  }
  // The callbacks use the mutex and the lists, which are declared after `manager_` and so are
  // destroyed before it. Ending the manager here keeps a late callback from reaching a dead
  // member.
  void TearDown() override { manager_.reset(); }

  // The start's error text; empty on success.
  std::string Start(const std::string& config, const std::string& engine, int socksPort = 10808) {
    return manager_
        ->EngineStart(config, socksPort, {}, "none", {}, engine,
                      [this](const std::string& word) {
                        std::lock_guard lock(mutex_);
                        states_.push_back(word);
                        changed_.notify_all();
                      })
        .error();
  }
  // Waits until the state list holds `n` entries or more.
  bool WaitForStates(std::size_t n) {
    std::unique_lock lock(mutex_);
    // On a timeout this returns the predicate's last value, so false means that fewer than `n`
    // words came within 20 s.
    return changed_.wait_for(lock, 20s, [&] { return states_.size() >= n; });
  }
  std::vector<std::string> States() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<std::string> LogsStartingWith(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : logs_)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  test::TempDir tmp_;
  fs::path root_;
  std::shared_ptr<ScriptedUplink> uplink_;
  std::unique_ptr<EngineManager> manager_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> states_;
  std::vector<std::string> logs_;
};

// The peer is a literal IPv4 address because the uplink probe answers 0, no uplink, for a host
// name.
const std::string kSingBoxConfig =
    R"({"endpoints":[{"type":"wireguard","peers":[{"address": "203.0.113.9","port":51820}]}],)"
    R"("outbounds":[{"type":"direct","tag":"direct"}]})";

// The start gives two words and each kill adds two more, so the wait is for 4, 6, 8 and finally 10
// entries. Waiting for the second word of a pair means the new engine is already connected when
// its pid is read for the next kill.
TEST_F(MonitorWithEnginesTest, FourKillsRestartThreeTimesThenGiveUp) {
  ASSERT_EQ(Start(kSingBoxConfig, "singbox"), "");
  ASSERT_TRUE(WaitForStates(2));  // connecting, connected
  for (int kill = 1; kill <= 4; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t pid = manager_->SingBoxPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // A restart gives connecting, connected; the give-up error, disconnected.
    ASSERT_TRUE(WaitForStates(2 + 2 * kill));
    if (kill < 4) {
      EXPECT_NE(manager_->SingBoxPid(), pid) << "a new engine process runs";
    }
  }
  EXPECT_THAT(States(), ::testing::ElementsAre("connecting", "connected", "connecting", "connected", "connecting",
                                               "connected", "connecting", "connected", "error", "disconnected"));
  EXPECT_THAT(
      LogsStartingWith("движок"),
      ::testing::ElementsAre("движок умер — перезапуск 1/3", "движок умер — перезапуск 2/3",
                             "движок умер — перезапуск 3/3", "движок падает повторно — сдаёмся, нужен ручной старт"));
  // One line more than there are restarts: the fourth death is logged as well, before the give-up.
  EXPECT_EQ(LogsStartingWith("sing-box.exe exited unexpectedly").size(), 4u);
  EXPECT_EQ(manager_->EngineStatus(), "disconnected");
  // The run is cleared right after "disconnected" is announced.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (manager_->IsRunning() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(manager_->IsRunning());
}

TEST_F(MonitorWithEnginesTest, XrayModeIsConnectedOnlyWhenItsSocksInboundListens) {
  struct Case {
    const char* name;
    bool inbound;
  };
  for (const Case& c : {Case{"no SOCKS inbound", false}, Case{"SOCKS inbound on the port", true}}) {
    SCOPED_TRACE(c.name);
    // Without an inbound the port stays bound here (never listening) for the
    // whole case, so no program running in parallel can start listening on it.
    PortHold hold;
    // `hold` is still bound when the free port is picked, so the two cases cannot end up with the
    // same port.
    const int port = c.inbound ? FreeLoopbackPort() : hold.port;
    ASSERT_GT(port, 0);
    const std::string config = c.inbound ? R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":)" +
                                               std::to_string(port) + R"(}],"outbounds":[{"protocol":"freedom"}]})"
                                         : R"({"inbounds":[],"outbounds":[{"protocol":"freedom"}]})";
    {
      // Both cases share one manager and one list, so the words of the case before must go or they
      // would satisfy the wait at once.
      std::lock_guard lock(mutex_);
      states_.clear();
    }
    // The port goes in twice, in the config for the engine to listen on and here for the monitor
    // to check.
    ASSERT_EQ(Start(config, "xray", port), "");
    if (c.inbound) {
      ASSERT_TRUE(WaitForStates(2));
      EXPECT_EQ(States().back(), "connected");
    } else {
      // An absent word cannot be waited for, so the test gives it time. The 80 ms delay is long
      // past by then, and only the missing listener can hold back "connected".
      std::this_thread::sleep_for(1s);  // 25 polls
      EXPECT_THAT(States(), ::testing::ElementsAre("connecting"));
    }
    manager_->EngineStop();
  }
}

TEST_F(MonitorWithEnginesTest, UplinkSeenThreeTimesReconnectsAnAlternatingOneDoesNot) {
  ASSERT_EQ(Start(kSingBoxConfig, "singbox"), "");
  ASSERT_TRUE(WaitForStates(2));
  uplink_->alternate = true;
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(LogsStartingWith("аплинк").empty());
  const pid_t before = manager_->SingBoxPid();

  // Cleared before the new uplink is set: a probe between the two lines sees the baseline 2, which
  // is no move.
  uplink_->alternate = false;
  uplink_->uplink = 7;
  ASSERT_TRUE(WaitForStates(4));  // connecting, connected after the reconnect
  // The "2→7" also shows that the alternating answers 3 and 4 never replaced the baseline.
  EXPECT_THAT(LogsStartingWith("аплинк"), ::testing::ElementsAre("аплинк сменился (if 2→7) → реконнект движков"));
  EXPECT_NE(manager_->SingBoxPid(), before);
  EXPECT_EQ(States().back(), "connected");
}

}  // namespace
}  // namespace ql::helper
