// The channel's VPN methods against the real helper program in console mode
// with the stand-in engines: what the application sees on "quilvpn/vpn" and
// "quilvpn/vpn_status" for a whole connect and disconnect.
#include "fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/vpn_channel_fixture.h"
#include "tests/support/free_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ql::host {
namespace {

using channel::channelMap;

// The order matters: the service must listen before the host object exists, and the status
// listener must be on before the start, or the early words would be missed.
TEST(VpnEndToEnd, StartAndStopThroughTheRealHelper) {
  test::PrivateHome home;
  const std::string socketPath = home.tmp.file("runtime/helper.sock");
  std::filesystem::create_directories(home.tmp.file("engines"));
  ql::test::InstallFakeEngines(home.tmp.file("engines"));
  ql::helper::test::HelperProcess helper;
  ASSERT_TRUE(helper.start({"console"},
                           {{"QUILVPN_HELPER_SOCKET", socketPath},
                            {"QUILVPN_DATA_DIR", home.tmp.file("data")},
                            {"QUILVPN_ENGINE_DIR", home.tmp.file("engines")}},
                           home.tmp.file("helper.txt")));
  {
    // Waits until the socket answers. The block ends this connection before the host object opens
    // its own.
    ql::helper::test::ControlClient probe;
    ASSERT_TRUE(probe.connectWhenReady(socketPath)) << test::readFile(home.tmp.file("helper.txt"));
  }

  // Records launch requests. The service is already running, so the list must still be empty after
  // the whole run.
  auto launcher = std::make_shared<test::RecordingLauncher>();
  BridgeServices services;
  services.helper.socketPath = socketPath;
  services.launcher = launcher;
  test::VpnChannelFixture f(std::move(services));
  f.listen();
  // The first word is the state before any call; waiting for it keeps "disconnected" ahead of
  // "connecting" in the comparison below.
  ASSERT_TRUE(test::pumpUntil([&] { return f.words.size() == 1; }));

  const int port = ql::test::freeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string config =
      "{\"inbounds\":[{\"type\":\"socks\",\"tag\":\"probe-in\",\"listen\":\"127.0.0.1\","
      "\"listen_port\":" +
      std::to_string(port) + "}]}";
  EXPECT_EQ(
      f.call("startVpn", channelMap({{"config", config}, {"engine", "singbox"}, {"ownerSlot", "slot-1"}})).describe(),
      "ok null")
      << test::readFile(home.tmp.file("data/helper.log"));
  // The reply to startVpn and the status words travel on separate channels, so "connected" is
  // awaited on its own.
  ASSERT_TRUE(test::pumpUntil([&] { return !f.words.empty() && f.words.back() == "connected"; }))
      << test::readFile(home.tmp.file("data/helper.log"));
  EXPECT_EQ(std::vector<std::string>(f.words.begin(), f.words.begin() + 3),
            (std::vector<std::string>{"disconnected", "connecting", "connected"}));
  EXPECT_EQ(f.call("getStatus").describe(), "ok \"connected\"");
  // The second line is the ownerSlot given to startVpn.
  EXPECT_EQ(f.call("getBootVpn").describe(), "ok \"0\nslot-1\"");

  EXPECT_EQ(f.call("stopVpn").describe(), "ok null");
  ASSERT_TRUE(test::pumpUntil([&] { return f.words.back() == "disconnected"; }));
  EXPECT_EQ(f.call("getStatus").describe(), "ok \"disconnected\"");
  EXPECT_TRUE(launcher->launches.empty());

  // Closing the host object closes the connection; the service goes on.
  f.bridge.reset();
  ql::helper::test::ControlClient after;
  ASSERT_TRUE(after.connectWhenReady(socketPath));
  // A direct connection to the service shows that it survived the host object and holds no tunnel.
  EXPECT_EQ(after.request("status"), "OK\ndisconnected");
  helper.signal(SIGTERM);
  // SIGTERM must lead to an orderly exit with code 0, not death by the signal.
  EXPECT_EQ(helper.waitForExit(), 0);
}

}  // namespace
}  // namespace ql::host
