// The engines as the desktop host drives them: "quilvpn_helper console" with
// the fake engines in its program folder, commanded over the control socket.
#include "fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/engine/engine_test_util.h"
#include "tests/helper_service/helper_process.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>

namespace ql::helper {
namespace {

using namespace test;

std::string StartRequest(const std::string& engine, int port, const std::string& config,
                         const std::string& extra = "") {
  std::string msg = "start\nPORT=" + std::to_string(port) + "\n";
  if (!engine.empty()) msg += "ENGINE=" + engine + "\n";
  msg += extra;
  msg += "CONFIG=" + std::to_string(config.size()) + "\n" + config;
  return msg;
}

std::string SingBoxConfig(int port) {
  return R"({"inbounds":[{"type":"mixed","tag":"probe-in","listen":"127.0.0.1","listen_port":)" + std::to_string(port) +
         R"(}],"outbounds":[{"type":"wireguard","tag":"srv-1","peers":[{"endpoint": "198.51.100.4:51820"}]}],)"
         R"("route":{"rule_set":[{"type":"local","tag":"geoip-ru","format":"binary","path":"__GEOIP_RU_SRS__"},)"
         R"({"type":"local","tag":"geosite-ads","format":"binary","path":"__GEOSITE_ADS_SRS__"}]}})";
}

std::string XrayConfig(int port) {
  return R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":)" + std::to_string(port) +
         R"(}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address": "203.0.113.7","port":443}]}}]})";
}

class HelperEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    engines_ = fs::path(tmp_.path()) / "engines";
    ql::test::InstallFakeEngines(engines_);
    socket_ = tmp_.file("helper.sock");
    data_ = tmp_.file("data");
  }
  void TearDown() override {
    client_.close();
    helper_.signal(SIGTERM);
    helper_.waitForExit();
    EXPECT_TRUE(NoEnginesWithin(engines_, 10s));
  }
  void StartHelper(HelperProcess& helper, ControlClient& client, const char* output) {
    ASSERT_TRUE(helper.start(
        {"console"},
        {{"QUILVPN_HELPER_SOCKET", socket_}, {"QUILVPN_DATA_DIR", data_}, {"QUILVPN_ENGINE_DIR", engines_.string()}},
        tmp_.file(output)));
    ASSERT_TRUE(client.connectWhenReady(socket_)) << readFile(tmp_.file(output));
  }
  std::string DataFile(const char* name) const { return data_ + "/" + name; }
  bool LogHas(const std::string& line) {
    const std::string log = readFile(DataFile("helper.log"));
    return log.find(line + "\n") != std::string::npos;
  }

  TempDir tmp_;
  fs::path engines_;
  std::string socket_, data_;
  HelperProcess helper_;
  ControlClient client_;
};

TEST_F(HelperEngineTest, SingBoxStartAndStopOverTheSocket) {
  StartHelper(helper_, client_, "output.txt");
  const int port = FreeLoopbackPort();
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(client_.send(StartRequest("singbox", port, SingBoxConfig(port))));
  ASSERT_TRUE(client_.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "EV\nconnecting");

  const std::string written = readFile(DataFile("singbox-config.json"));
  EXPECT_EQ(written.find("__GEO"), std::string::npos) << written;
  EXPECT_NE(written.find("\"path\":\"" + engines_.string() + "/geoip-ru.srs\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"path\":\"" + engines_.string() + "/geosite-ads.srs\""), std::string::npos) << written;
  EXPECT_TRUE(SocksRelays(port));
  EXPECT_EQ(EnginesRunningFrom(engines_).size(), 1u);

  events.clear();
  ASSERT_TRUE(client_.send("stop"));
  ASSERT_TRUE(client_.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "EV\ndisconnected");
  EXPECT_TRUE(EnginesRunningFrom(engines_).empty());
  EXPECT_EQ(client_.request("status"), "OK\ndisconnected");
  EXPECT_TRUE(LogHas("[singbox] fake engine started"));
}

TEST_F(HelperEngineTest, XrayModeRunsBothEnginesAndAnswersTheVersion) {
  StartHelper(helper_, client_, "output.txt");
  const int port = FreeLoopbackPort();
  const std::string config = XrayConfig(port);
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(client_.send(StartRequest("", port, config, "SPLITMODE=exclude\nSPLIT=steam,game\nDNS=192.0.2.53\n")));
  ASSERT_TRUE(client_.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "EV\nconnecting");

  EXPECT_EQ(readFile(DataFile("xray-config.json")), config);
  const std::string tun = readFile(DataFile("singbox-config.json"));
  EXPECT_NE(tun.find("\"route_exclude_address\": [\"203.0.113.7/32\"]"), std::string::npos) << tun;
  EXPECT_NE(tun.find("{ \"process_name\": [\"steam\", \"game\"], \"outbound\": \"direct\" }"), std::string::npos)
      << tun;
  EXPECT_NE(tun.find("\"server\": \"192.0.2.53\""), std::string::npos) << tun;
  EXPECT_TRUE(SocksRelays(port));
  EXPECT_EQ(EnginesRunningFrom(engines_).size(), 2u);

  EXPECT_EQ(client_.request("xrayversion"), "OK\nXray 1.8.24 (fake engine) Custom (go1.22 linux/amd64)");

  events.clear();
  ASSERT_TRUE(client_.send("stop"));
  ASSERT_TRUE(client_.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  EXPECT_TRUE(EnginesRunningFrom(engines_).empty());
}

TEST_F(HelperEngineTest, EnginesOfAKilledHelperGoAndOrphansAreRemovedAtTheNextStart) {
  {
    HelperProcess first;
    ControlClient client;
    StartHelper(first, client, "first.txt");
    const int port = FreeLoopbackPort();
    ASSERT_EQ(client.request(StartRequest("xray", port, XrayConfig(port))), "OK\n");
    ASSERT_EQ(EnginesRunningFrom(engines_).size(), 2u);
    first.signal(SIGKILL);
    first.waitForExit();
    // The kernel ends the engines of a helper that died without cleaning up.
    EXPECT_TRUE(NoEnginesWithin(engines_, 10s));
  }

  // An engine that escaped anyway (started outside the helper, detached).
  const std::string cfg = tmp_.file("stray.json");
  writeFile(cfg, "{}");
  const pid_t stray = StartStrayEngine(engines_, "sing-box", {"run", "-c", cfg});
  ASSERT_GT(stray, 0);
  ASSERT_EQ(EnginesRunningFrom(engines_), std::vector<pid_t>{stray});

  StartHelper(helper_, client_, "second.txt");
  int status = 0;
  EXPECT_EQ(waitpid(stray, &status, 0), stray);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(LogHas("[helper] зачистка: добито процессов движка от прошлого запуска: 1"));
  EXPECT_EQ(client_.request("status"), "OK\ndisconnected");
}

TEST_F(HelperEngineTest, FailedStartIsReportedAndLeavesTheStateError) {
  std::filesystem::remove(engines_ / "sing-box");
  StartHelper(helper_, client_, "output.txt");
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(client_.send(StartRequest("singbox", 10808, "{}")));
  ASSERT_TRUE(client_.reply(reply, &events));
  EXPECT_EQ(reply, "ERR\nsing-box is missing: the VPN engine program belongs at " + (engines_ / "sing-box").string());
  EXPECT_EQ(events, (std::vector<std::string>{"EV\nconnecting", "EV\nerror"}));
  EXPECT_EQ(client_.request("status"), "OK\nerror");
  EXPECT_EQ(client_.request("xrayversion"), "OK\nXray 1.8.24 (fake engine) Custom (go1.22 linux/amd64)");
}

}  // namespace
}  // namespace ql::helper
