// The self-hosted servers as the desktop host drives them: the service's
// server loop in this process with the fake engines in the test's own
// program folder, commanded over the control socket; the firewall and NAT
// are recording doubles (the real nftables backend has its own test inside a
// network namespace).
#include "helper_service/service/service_host.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/selfserver/server_fixture.h"
#include "tests/helper_service/service_loop.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace ql::helper {
namespace {

using namespace test;
using ql::test::Eventually;

class ServerSocketTest : public ServerFixture, public ServiceLoop {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    fs::create_directories(data);
    options.socketPath = tmp.file("helper.sock");
    options.dataDir = data;
    options.programDir = engines.string();
    options.peerCheck = [](const PeerCredentials&) { return true; };
    options.servers = Options(5000ms);  // the product's watch period
  }
  void TearDown() override {
    StopService();
    EXPECT_TRUE(NoEnginesWithin(engines, 10s));
  }

  void StartService() {
    NoteListening(options);
    ASSERT_NO_FATAL_FAILURE(RunLoop(options));
    ASSERT_TRUE(client.connectWhenReady(options.socketPath));
  }
  // The service stop (SIGTERM to the service): the control handler, then the
  // end of the server loop.
  void StopService() {
    client.close();
    if (!loop.joinable()) return;
    StopLoop();
    host.reset();
  }
  bool LogHas(const std::string& line) { return readFile(data + "/helper.log").find(line + "\n") != std::string::npos; }
  std::string VlessConfig() const { return data + "/self-server.json"; }
  std::string WgConfig() const { return data + "/self-server-wg.json"; }

  ServerLoopOptions options;
  ControlClient client;
};

TEST_F(ServerSocketTest, VlessServerLifecycle) {
  StartService();
  EXPECT_EQ(client.request("srvstatus"), "OK\nstopped");

  int busy = 0;
  const int holder = ListenLoopback(&busy);
  EXPECT_EQ(client.request(Request("srvstart\nPORT=" + std::to_string(busy) + "\n", XrayServerConfig(busy))),
            "ERR\nport_busy");
  close(holder);

  const int port = FreeLoopbackPort();
  const std::string config = XrayServerConfig(port);
  ASSERT_EQ(client.request(Request("srvstart\nPORT=" + std::to_string(port) + "\n", config)), "OK\n");
  EXPECT_EQ(client.request("srvstatus"), "OK\nrunning");
  EXPECT_EQ(readFile(data + "/self-server.wanted"), std::to_string(port));
  EXPECT_EQ(firewall->Rule("Quillon Link Server"), "tcp " + std::to_string(port));

  // The watch thread looks every 5 s: a server that dies is back within about that.
  const pid_t first = OneServer(engines, "xray", VlessConfig());
  ASSERT_GT(first, 0);
  kill(first, SIGKILL);
  pid_t second = -1;
  EXPECT_TRUE(Eventually(
      [&] {
        const auto pids = ServersRunning(engines, "xray", VlessConfig());
        second = pids.size() == 1 && pids.front() != first ? pids.front() : -1;
        return second > 0;
      },
      10s));
  EXPECT_TRUE(Eventually([&] { return client.request("srvstatus") == "OK\nrunning"; }));
  EXPECT_TRUE(LogHas("[selfserver] процесс умер — перезапуск"));

  // The service stop ends the server but keeps it wanted.
  StopService();
  EXPECT_TRUE(ServersRunning(engines, "xray", VlessConfig()).empty());
  EXPECT_EQ(readFile(data + "/self-server.wanted"), std::to_string(port));
  EXPECT_EQ(firewall->Rule("Quillon Link Server"), "tcp " + std::to_string(port));

  // The next service start brings it back on its own.
  StartService();
  EXPECT_TRUE(Eventually([&] { return client.request("srvstatus") == "OK\nrunning"; }));
  EXPECT_TRUE(LogHas("[selfserver] восстановление сервера после старта службы"));
  EXPECT_EQ(readFile(VlessConfig()), config);

  // Only the explicit stop removes the marker and the rule.
  EXPECT_EQ(client.request("srvstop"), "OK\n");
  EXPECT_EQ(client.request("srvstatus"), "OK\nstopped");
  EXPECT_FALSE(fs::exists(data + "/self-server.wanted"));
  EXPECT_EQ(firewall->Rule("Quillon Link Server"), "");
  EXPECT_TRUE(ServersRunning(engines, "xray", VlessConfig()).empty());
  EXPECT_TRUE(LogHas("[selfserver] сервер остановлен"));
}

TEST_F(ServerSocketTest, WireGuardServerLifecycle) {
  StartService();
  EXPECT_EQ(client.request("wgstatus"), "OK\nstopped");
  const int port = FreeLoopbackPort();  // below the ephemeral range, not bound for UDP either
  const std::string head =
      "wgstart\nPORT=" + std::to_string(port) + "\nLAN=192.168.1.0/24\nWGNET=10.66.0.0/24\nALLOWLAN=0\n";
  ASSERT_EQ(client.request(Request(head, WgServerConfig(port))), "OK\n");
  EXPECT_EQ(client.request("wgstatus"), "OK\nrunning");
  EXPECT_EQ(nat->Nat("QuillonLinkWg"), "10.66.0.0/24");
  EXPECT_EQ(firewall->Rule("Quillon Link WireGuard"), "udp " + std::to_string(port));
  const std::string marker = std::to_string(port) + "\r\n192.168.1.0/24\r\n10.66.0.0/24\r\n0";
  EXPECT_EQ(readFile(data + "/self-server-wg.wanted"), marker);

  // Someone else's NAT of the same client network refuses the next start.
  nat->SetForeign("10.66.0.0/24", "ip nat POSTROUTING");
  EXPECT_EQ(client.request(Request(head, WgServerConfig(port))), "ERR\nnat_conflict");
  EXPECT_EQ(client.request("wgstatus"), "OK\nstopped");
  nat->SetForeign("", "");
  ASSERT_EQ(client.request(Request(head, WgServerConfig(port))), "OK\n");

  // The service stop removes the NAT and keeps marker and rule.
  StopService();
  EXPECT_TRUE(ServersRunning(engines, "sing-box", WgConfig()).empty());
  EXPECT_EQ(nat->Nat("QuillonLinkWg"), "");
  EXPECT_EQ(readFile(data + "/self-server-wg.wanted"), marker);
  EXPECT_EQ(firewall->Rule("Quillon Link WireGuard"), "udp " + std::to_string(port));

  StartService();
  EXPECT_TRUE(Eventually([&] { return client.request("wgstatus") == "OK\nrunning"; }));
  EXPECT_TRUE(LogHas("[wgserver] восстановление WireGuard-сервера после старта службы"));
  EXPECT_EQ(nat->Nat("QuillonLinkWg"), "10.66.0.0/24");
  EXPECT_EQ(readFile(data + "/self-server-wg.wanted"), marker);

  EXPECT_EQ(client.request("wgstop"), "OK\n");
  EXPECT_EQ(client.request("wgstatus"), "OK\nstopped");
  EXPECT_EQ(nat->Nat("QuillonLinkWg"), "");
  EXPECT_FALSE(fs::exists(data + "/self-server-wg.wanted"));
  EXPECT_EQ(firewall->Rule("Quillon Link WireGuard"), "");
  EXPECT_TRUE(LogHas("[wgserver] WireGuard-сервер остановлен"));
}

TEST_F(ServerSocketTest, KeyCommandsAnswerRealKeyPairs) {
  StartService();
  const std::string genkeys = client.request("genkeys");
  ASSERT_TRUE(genkeys.starts_with("OK\n")) << genkeys;
  const auto x = splitLines(genkeys.substr(3));
  ASSERT_EQ(x.size(), 2u) << genkeys;
  EXPECT_TRUE(IsX25519Pair(x[0], x[1])) << genkeys;

  const std::string wgkeys = client.request("wgkeys");
  ASSERT_TRUE(wgkeys.starts_with("OK\n")) << wgkeys;
  const auto w = splitLines(wgkeys.substr(3));
  ASSERT_EQ(w.size(), 2u) << wgkeys;
  const std::string fromWg = WgPubkey(w[0]);
  if (!fromWg.empty()) EXPECT_EQ(fromWg, w[1]);
  EXPECT_TRUE(IsX25519Pair(w[0], w[1]));

  // Keys never reach the log.
  const std::string log = readFile(data + "/helper.log");
  EXPECT_EQ(log.find(x[0]), std::string::npos);
  EXPECT_EQ(log.find(w[0]), std::string::npos);

  fs::remove(engines / "xray");
  fs::remove(engines / "sing-box");
  EXPECT_EQ(client.request("genkeys"), "ERR\nkeygen_failed");
  EXPECT_EQ(client.request("wgkeys"), "ERR\nkeygen_failed");
}

}  // namespace
}  // namespace ql::helper
