// The boot VPN controller bound to the real engine manager and the fake
// engine programs, as the server loop binds them: the tunnel is seen from
// outside through the engine's local SOCKS inbound, which exists only while
// the engine runs.
#include "fake_engines.h"
#include "helper_service/control/start_profile.h"
#include "helper_service/engine/engine_manager.h"
#include "helper_service/monitor/boot_vpn_controller.h"
#include "helper_service/monitor/engine_monitor.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ql::test::Eventually;
using ql::test::FreeLoopbackPort;

class NoTunAdapter : public TunAdapterProbe {
 public:
  unsigned FindTunInterfaceIndex() override { return 0; }
};

class BootVpnWithEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path();
    ql::test::InstallFakeEngines(root_ / "bin");
    fs::create_directory(root_ / "data");
    socksPort_ = FreeLoopbackPort();
    const std::string config = R"({"inbounds":[{"type":"mixed","tag":"probe-in","listen":"127.0.0.1","listen_port":)" +
                               std::to_string(socksPort_) + R"(}],"outbounds":[{"type":"direct","tag":"direct"}]})";
    profile_ = "start\nPORT=10808\nOWNER=slot-1\nENGINE=singbox\nSPLITMODE=none\nSPLIT=\nDNS=\nCONFIG=" +
               std::to_string(config.size()) + "\n" + config;

    EngineManagerOptions options;
    options.tun = std::make_shared<NoTunAdapter>();
    options.killOrphans = false;
    options.log = [this](std::string_view tag, std::string_view text) {
      std::lock_guard lock(mutex_);
      logs_.push_back(std::string(tag) + " " + std::string(text));
    };
    EngineMonitorTiming timing;
    timing.poll = 40ms;
    timing.connectedDelay = 80ms;
    timing.maxRestarts = 0;  // the first crash gives up, so the boot VPN must act
    options.monitor = MakeEngineMonitorBody(timing);
    engine_ = std::make_unique<EngineManager>((root_ / "bin").string(), (root_ / "data").string(), options);
  }
  void TearDown() override {
    boot_.reset();
    engine_.reset();
  }

  void MakeBoot() {
    boot_ = std::make_unique<BootVpnController>(
        (root_ / "data" / "boot" / "vpn-start").string(),
        BootVpnCallbacks{
            .start = [this](const std::string& p) { return StartEngineFromPayload(*engine_, p, nullptr); },
            .stop = [this] { engine_->EngineStop(); },
            .status = [this] { return engine_->EngineStatus(); },
            .log =
                [this](const std::string& line) {
                  std::lock_guard lock(mutex_);
                  logs_.push_back("helper " + line);
                },
        },
        50ms);
  }
  bool TunnelUp() const { return ql::test::EngineSocksInboundAnswers(socksPort_); }
  int Count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(logs_.begin(), logs_.end(), line));
  }

  test::TempDir tmp_;
  fs::path root_;
  int socksPort_ = 0;
  std::string profile_;
  std::unique_ptr<EngineManager> engine_;
  std::unique_ptr<BootVpnController> boot_;
  std::mutex mutex_;
  std::vector<std::string> logs_;
};

TEST_F(BootVpnWithEnginesTest, EngineThatDiesIsBroughtBackUnlessPaused) {
  MakeBoot();
  ASSERT_EQ(boot_->AcceptStartProfile(profile_).error(), "");
  ASSERT_EQ(boot_->SetBootVpn(true).error(), "");
  ASSERT_TRUE(Eventually([&] { return TunnelUp(); }));

  // The monitor gives up on the first crash; the boot thread starts again.
  const pid_t first = engine_->SingBoxPid();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return Count("helper boot VPN: started") >= 1; }));
  EXPECT_EQ(Count("helper движок падает повторно — сдаёмся, нужен ручной старт"), 1);
  ASSERT_TRUE(Eventually([&] { return TunnelUp(); }));
  EXPECT_NE(engine_->SingBoxPid(), first);

  // Paused ("stop"): the stopped tunnel is not brought back.
  boot_->PauseAndStopVpn();
  EXPECT_EQ(engine_->EngineStatus(), "disconnected");
  std::this_thread::sleep_for(500ms);  // ten boot periods
  EXPECT_FALSE(TunnelUp());
  EXPECT_EQ(Count("helper boot VPN: started"), 1);
  EXPECT_EQ(engine_->EngineStatus(), "disconnected");
}

TEST_F(BootVpnWithEnginesTest, StoredProfileStartsTheEnginesWithNoClient) {
  MakeBoot();
  ASSERT_EQ(boot_->AcceptStartProfile(profile_).error(), "");
  ASSERT_EQ(boot_->SetBootVpn(true).error(), "");
  boot_.reset();
  engine_->EngineStop();  // the service goes down
  ASSERT_TRUE(Eventually([&] { return !TunnelUp(); }));

  MakeBoot();  // the service comes back; nobody sends "start"
  ASSERT_TRUE(Eventually([&] { return TunnelUp(); }));
  // The boot thread logs once the start has returned, which may be after the
  // engine already listens.
  EXPECT_TRUE(Eventually([&] { return Count("helper boot VPN: started") == 1; }));
  EXPECT_EQ(boot_->GetBootVpn(), "1\nslot-1");
  EXPECT_TRUE(Eventually([&] { return engine_->EngineStatus() == "connected"; }));
}

}  // namespace
}  // namespace ql::helper
