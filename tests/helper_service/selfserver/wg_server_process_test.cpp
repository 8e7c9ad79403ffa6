// The self-hosted WireGuard server object with the fake sing-box in the
// test's own program folder and recording firewall and NAT backends.
#include "helper_service/selfserver/wg_server_process.h"

#include "tests/helper_service/selfserver/server_fixture.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql::helper {
namespace {

using namespace test;
using ql::test::Eventually;

constexpr const char* kRule = "Quillon Link WireGuard";
constexpr const char* kNat = "QuillonLinkWg";

class WgServerTest : public ServerFixture {
 protected:
  void TearDown() override {
    server.reset();
    EXPECT_TRUE(NoEnginesWithin(engines, 10s));
  }
  WgServerProcess& Make() {
    server = std::make_unique<WgServerProcess>(engines.string(), data, Options());
    server->SetLogSink(log.Sink());
    return *server;
  }
  std::string ConfigPath() const { return data + "/self-server-wg.json"; }
  std::string MarkerPath() const { return data + "/self-server-wg.wanted"; }
  pid_t Running() { return OneServer(engines, "sing-box", ConfigPath()); }
  int FreeUdpPort() {
    int port = 0;
    close(BindUdpLoopback(&port));
    return port;
  }

  std::unique_ptr<WgServerProcess> server;
};

TEST_F(WgServerTest, StartWithAClientNetworkMakesTheNatRuleAndMarker) {
  auto& s = Make();
  const int port = FreeUdpPort();
  const std::string config = WgServerConfig(port);
  ASSERT_EQ(s.WgServerStart(config, port, "192.168.1.0/24", "10.66.0.0/24", false), "");
  EXPECT_EQ(s.ServerStatus(), "running");
  EXPECT_GT(Running(), 0);
  EXPECT_FALSE(IsUdpPortFree(port));
  EXPECT_EQ(readFile(ConfigPath()), config);
  struct stat st {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port) + "\r\n192.168.1.0/24\r\n10.66.0.0/24\r\n0");
  EXPECT_EQ(nat->Nat(kNat), "10.66.0.0/24");
  EXPECT_EQ(firewall->Rule(kRule), "udp " + std::to_string(port));
  EXPECT_TRUE(log.Has("wgserver", "WinNAT создан для подсети 10.66.0.0/24"));
  EXPECT_TRUE(log.Has("wgserver", "брандмауэр: разрешён входящий UDP " + std::to_string(port)));
  EXPECT_TRUE(log.Has("wgserver", "WireGuard-сервер поднят на UDP " + std::to_string(port) + ", сеть 10.66.0.0/24"));
}

TEST_F(WgServerTest, EveryStopRemovesTheNatOnlyTheExplicitOneMarkerAndRule) {
  for (bool keepWanted : {true, false}) {
    SCOPED_TRACE(keepWanted ? "stop that keeps the marker" : "explicit stop");
    auto& s = Make();
    const int port = FreeUdpPort();
    ASSERT_EQ(s.WgServerStart(WgServerConfig(port), port, "", "10.66.0.0/24", true), "");
    s.WgServerStop(keepWanted);
    EXPECT_EQ(s.ServerStatus(), "stopped");
    EXPECT_TRUE(ServersRunning(engines, "sing-box", ConfigPath()).empty());
    EXPECT_EQ(nat->Nat(kNat), "");
    EXPECT_EQ(fs::exists(MarkerPath()), keepWanted);
    EXPECT_EQ(firewall->Rule(kRule).empty(), !keepWanted);
    EXPECT_EQ(log.Has("wgserver", "WireGuard-сервер остановлен"), !keepWanted);
    server.reset();
    fs::remove(MarkerPath());
  }
}

TEST_F(WgServerTest, TheNatFollowsTheClientNetworkValue) {
  struct Case {
    const char* wgNet;
    std::vector<std::string> natCalls;  // after the start's own stop
  };
  const Case cases[] = {
      {"", {}},
      {"10.66.0.0/24", {"find 10.66.0.0/24", "remove QuillonLinkWg", "create QuillonLinkWg 10.66.0.0/24"}},
      {"10.66.0.9/24", {"find 10.66.0.0/24", "remove QuillonLinkWg", "create QuillonLinkWg 10.66.0.0/24"}},
      {"10.66.0.0", {"remove QuillonLinkWg"}},
      {"10.66.0.0/24 masquerade", {"remove QuillonLinkWg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wgNet);
    auto& s = Make();
    nat->ClearCalls();
    const int port = FreeUdpPort();
    ASSERT_EQ(s.WgServerStart(WgServerConfig(port), port, "", c.wgNet, true), "");
    EXPECT_EQ(nat->Calls(), c.natCalls);
    EXPECT_EQ(s.ServerStatus(), "running");
    server.reset();
  }
}

TEST_F(WgServerTest, AForeignNatOfTheSameNetworkRefusesOnlyAStartThatNeedsANat) {
  nat->SetForeign("10.66.0.0/24", "ip nat POSTROUTING");
  struct Case {
    const char* wgNet;
    const char* result;
  };
  const Case cases[] = {{"10.66.0.0/24", "nat_conflict"},
                        {"10.66.0.1/24", "nat_conflict"},
                        {"", ""},
                        {"10.77.0.0/24", ""},
                        {"10.66.0.0/16", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wgNet);
    auto& s = Make();
    const int port = FreeUdpPort();
    EXPECT_EQ(s.WgServerStart(WgServerConfig(port), port, "", c.wgNet, true), c.result);
    if (std::string(c.result) == "nat_conflict") {
      EXPECT_TRUE(log.Has("wgserver", "на машине уже есть чужой NAT: ip nat POSTROUTING"));
      EXPECT_EQ(s.ServerStatus(), "stopped");
      EXPECT_FALSE(fs::exists(MarkerPath()));
      EXPECT_EQ(nat->Nat(kNat), "");
    }
    server.reset();
    fs::remove(MarkerPath());
  }
}

TEST_F(WgServerTest, AFailedProcessStartRemovesTheNat) {
  auto& s = Make();
  const int port = FreeUdpPort();
  // JSON the helper reads (text that is no JSON is refused before a start),
  // with a port the engine cannot take.
  const std::string refused = R"({"endpoints":[{"type":"wireguard","listen_port":"x"}]})";
  EXPECT_EQ(s.WgServerStart(refused, port, "", "10.66.0.0/24", true), "start_failed");
  EXPECT_TRUE(log.Has("wgserver", "sing-box умер сразу после старта, код=23"));
  EXPECT_EQ(nat->Nat(kNat), "");
  ASSERT_FALSE(nat->Calls().empty());
  EXPECT_EQ(nat->Calls().back(), "remove QuillonLinkWg");
  EXPECT_EQ(readFile(ConfigPath()), refused);
  EXPECT_FALSE(fs::exists(MarkerPath()));

  fs::remove(engines / "sing-box");
  EXPECT_EQ(s.WgServerStart(WgServerConfig(port), port, "", "10.66.0.0/24", true), "start_failed");
  EXPECT_TRUE(log.Has("wgserver", "CreateProcess sing-box.exe не удался, err=2"));
  EXPECT_EQ(nat->Nat(kNat), "");
}

TEST_F(WgServerTest, BusyUdpPortEndsTheRunningServerAndItsNat) {
  auto& s = Make();
  const int port = FreeUdpPort();
  ASSERT_EQ(s.WgServerStart(WgServerConfig(port), port, "lan", "10.66.0.0/24", true), "");
  int busy = 0;
  const int holder = BindUdpLoopback(&busy);
  EXPECT_EQ(s.WgServerStart(WgServerConfig(busy), busy, "", "10.77.0.0/24", false), "port_busy");
  close(holder);
  EXPECT_TRUE(log.Has("wgserver", "UDP-порт " + std::to_string(busy) + " занят другой программой"));
  EXPECT_EQ(s.ServerStatus(), "stopped");
  EXPECT_EQ(nat->Nat(kNat), "");
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port) + "\r\nlan\r\n10.66.0.0/24\r\n1");
  EXPECT_EQ(firewall->Rule(kRule), "udp " + std::to_string(port));
}

TEST_F(WgServerTest, RecoveryRestoresAllFourValues) {
  struct Case {
    const char* allowLine;
    bool allow;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"true", false}, Case{"", false}}) {
    SCOPED_TRACE(c.allowLine);
    const int port = FreeUdpPort();
    fs::create_directories(data);
    writeFile(ConfigPath(), WgServerConfig(port));
    writeFile(MarkerPath(), std::to_string(port) + "\r\n192.168.7.0/24\r\n10.66.0.0/24\r\n" + c.allowLine);
    auto& s = Make();
    s.WgServerRecover();
    EXPECT_EQ(s.ServerStatus(), "running");
    EXPECT_TRUE(log.Has("wgserver", "восстановление WireGuard-сервера после старта службы"));
    EXPECT_EQ(nat->Nat(kNat), "10.66.0.0/24");
    EXPECT_EQ(readFile(MarkerPath()),
              std::to_string(port) + "\r\n192.168.7.0/24\r\n10.66.0.0/24\r\n" + (c.allow ? "1" : "0"));
    server.reset();
    EXPECT_EQ(nat->Nat(kNat), "") << "the NAT goes with the service stop";
  }
}

TEST_F(WgServerTest, NoRecoveryWithoutAPositivePort) {
  for (const char* marker : {"0\r\n\r\n10.66.0.0/24\r\n1", "-1", "x", ""}) {
    SCOPED_TRACE(marker);
    fs::create_directories(data);
    writeFile(ConfigPath(), WgServerConfig(FreeUdpPort()));
    writeFile(MarkerPath(), marker);
    auto& s = Make();
    s.WgServerRecover();
    EXPECT_EQ(s.ServerStatus(), "stopped");
    EXPECT_TRUE(nat->Calls().empty());
    server.reset();
  }
}

TEST_F(WgServerTest, ARestartKeepsTheStartValues) {
  auto& s = Make();
  const int port = FreeUdpPort();
  ASSERT_EQ(s.WgServerStart(WgServerConfig(port), port, "lan", "10.66.0.0/24", false), "");
  const pid_t pid = Running();
  ASSERT_GT(pid, 0);
  nat->ClearCalls();
  kill(pid, SIGKILL);
  EXPECT_TRUE(Eventually([&] {
    const auto pids = ServersRunning(engines, "sing-box", ConfigPath());
    return pids.size() == 1 && pids.front() != pid && s.ServerStatus() == "running";
  }));
  EXPECT_TRUE(log.Has("wgserver", "процесс умер — перезапуск"));
  EXPECT_EQ(nat->Nat(kNat), "10.66.0.0/24");
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port) + "\r\nlan\r\n10.66.0.0/24\r\n0");
}

TEST_F(WgServerTest, KeysAreARealWireGuardPair) {
  auto& s = Make();
  const KeyPair k = s.GenerateWgKeyPair();
  ASSERT_TRUE(k.ok);
  EXPECT_EQ(k.privateKey.size(), 44u);
  const std::string fromWg = WgPubkey(k.privateKey);
  if (fromWg.empty()) GTEST_SKIP() << "wg (wireguard-tools) is not installed";
  EXPECT_EQ(fromWg, k.publicKey);
  fs::remove(engines / "sing-box");
  EXPECT_FALSE(s.GenerateWgKeyPair().ok);
}

}  // namespace
}  // namespace ql::helper
