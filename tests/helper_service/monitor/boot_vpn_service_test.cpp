// The boot VPN across a restart of the helper program itself
// ("quilvpn_helper console", its folders in a private temporary folder, the
// fake engines as its engine programs). The tunnel is seen from outside
// through the engine's local SOCKS inbound, which exists only while the
// engine runs.
#include "fake_engines.h"
#include "helper_service/monitor/engine_monitor.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

using namespace std::chrono_literals;
using test::ControlClient;
using test::HelperProcess;
using test::readFile;
using test::TempDir;

using ql::test::Eventually;
using ql::test::FreeLoopbackPort;

class BootVpnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ql::test::InstallFakeEngines(tmp_.file("engines"));
    socksPort_ = FreeLoopbackPort();
    const std::string config = R"({"inbounds":[{"type":"mixed","tag":"probe-in","listen":"127.0.0.1","listen_port":)" +
                               std::to_string(socksPort_) + R"(}],"outbounds":[{"type":"direct","tag":"direct"}]})";
    profile_ = "start\nPORT=10808\nOWNER=slot-3\nENGINE=singbox\nSPLITMODE=none\nSPLIT=\nDNS=\nCONFIG=" +
               std::to_string(config.size()) + "\n" + config;
  }

  std::map<std::string, std::string> Env() const {
    return {{"QUILVPN_HELPER_SOCKET", tmp_.file("helper.sock")},
            {"QUILVPN_DATA_DIR", tmp_.file("data")},
            {"QUILVPN_ENGINE_DIR", tmp_.file("engines")}};
  }
  // Starts the helper and waits until its socket answers, without keeping a
  // client connected.
  void StartHelper(HelperProcess& helper, const std::string& output) {
    ASSERT_TRUE(helper.start({"console"}, Env(), tmp_.file(output)));
    ControlClient probe;
    ASSERT_TRUE(probe.connectWhenReady(tmp_.file("helper.sock"))) << readFile(tmp_.file(output));
    ASSERT_EQ(probe.request("ping"), "OK\n");
  }
  bool TunnelUp() const { return ql::test::EngineSocksInboundAnswers(socksPort_); }
  std::string Log() const { return readFile(tmp_.file("data") + "/helper.log"); }

  TempDir tmp_;
  int socksPort_ = 0;
  std::string profile_;
};

TEST_F(BootVpnServiceTest, EnabledBootVpnComesBackAfterAHelperRestartWithNoClient) {
  {
    HelperProcess helper;
    StartHelper(helper, "first.txt");
    ControlClient c;
    ASSERT_TRUE(c.connectWhenReady(tmp_.file("helper.sock")));
    ASSERT_EQ(c.request(profile_), "OK\n");
    ASSERT_EQ(c.request("BOOTVPNSET\n1"), "OK\n");
    struct stat st {};
    ASSERT_EQ(stat((tmp_.file("data") + "/boot/vpn-start").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(Eventually([&] { return TunnelUp(); }));
    c.close();
    // The client is gone: the boot VPN keeps the tunnel.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(TunnelUp());
    helper.signal(SIGTERM);
    EXPECT_EQ(helper.waitForExit(), 0);
  }
  ASSERT_TRUE(Eventually([&] { return !TunnelUp(); })) << "the helper's stop ends the engines";
  EXPECT_EQ(Log().find("boot VPN: started"), std::string::npos);

  HelperProcess helper;
  ASSERT_TRUE(helper.start({"console"}, Env(), tmp_.file("second.txt")));
  // Nobody connects: the stored profile alone brings the tunnel up.
  ASSERT_TRUE(Eventually([&] { return TunnelUp(); })) << readFile(tmp_.file("second.txt"));
  // The boot thread logs once the start has returned, which may be after the
  // engine already listens.
  EXPECT_TRUE(Eventually([&] { return Log().find("boot VPN: started") != std::string::npos; }));

  ControlClient c;
  ASSERT_TRUE(c.connectWhenReady(tmp_.file("helper.sock")));
  EXPECT_EQ(c.request("BOOTVPNGET"), "OK\n1\nslot-3");
  EXPECT_TRUE(Eventually([&] { return c.request("status") == "OK\nconnected"; }));
  helper.signal(SIGTERM);
  EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(BootVpnServiceTest, StopPausesTheBootVpnAndTheClientLeavingKeepsItStopped) {
  HelperProcess helper;
  StartHelper(helper, "output.txt");
  {
    ControlClient c;
    ASSERT_TRUE(c.connectWhenReady(tmp_.file("helper.sock")));
    ASSERT_EQ(c.request(profile_), "OK\n");
    ASSERT_EQ(c.request("BOOTVPNSET\n1"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return TunnelUp(); }));
    ASSERT_EQ(c.request("stop"), "OK\n");
    EXPECT_EQ(c.request("status"), "OK\ndisconnected");
  }
  // Longer than one boot period (5 s): a paused boot VPN is not restarted.
  std::this_thread::sleep_for(6s);
  EXPECT_FALSE(TunnelUp());
  ControlClient c;
  ASSERT_TRUE(c.connectWhenReady(tmp_.file("helper.sock")));
  EXPECT_EQ(c.request("status"), "OK\ndisconnected");
  EXPECT_EQ(c.request("BOOTVPNGET"), "OK\n1\nslot-3");
  EXPECT_EQ(Log().find("boot VPN: started"), std::string::npos);
  helper.signal(SIGTERM);
  EXPECT_EQ(helper.waitForExit(), 0);
}

}  // namespace
}  // namespace ql::helper
