// The self-hosted VLESS server object with the fake xray in the test's own
// program folder and a recording firewall.
#include "helper_service/selfserver/self_server_process.h"

#include "helper_service/engine/engine_config_check.h"
#include "tests/helper_service/selfserver/server_fixture.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql::helper {
namespace {

using namespace test;
using ql::test::Eventually;

constexpr const char* kRule = "Quillon Link Server";

class SelfServerTest : public ServerFixture {
 protected:
  void TearDown() override {
    server.reset();
    EXPECT_TRUE(NoEnginesWithin(engines, 10s));
  }
  SelfServerProcess& Make() {
    server = std::make_unique<SelfServerProcess>(engines.string(), data, Options());
    server->SetLogSink(log.Sink());
    return *server;
  }
  std::string ConfigPath() const { return data + "/self-server.json"; }
  std::string MarkerPath() const { return data + "/self-server.wanted"; }
  pid_t Running() { return OneServer(engines, "xray", ConfigPath()); }

  std::unique_ptr<SelfServerProcess> server;
};

TEST_F(SelfServerTest, StartRunsTheServerAndLeavesItsFilesAndRule) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  const std::string config = XrayServerConfig(port);
  ASSERT_EQ(s.SelfServerStart(config, port), "");
  EXPECT_EQ(s.ServerStatus(), "running");
  EXPECT_GT(Running(), 0);
  EXPECT_FALSE(IsTcpPortFree(port));  // the fake xray holds it
  EXPECT_EQ(readFile(ConfigPath()), config);
  struct stat st {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the configuration holds the server's private key";
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port));
  EXPECT_EQ(firewall->Rule(kRule), "tcp " + std::to_string(port));
  EXPECT_EQ(firewall->Calls(),
            (std::vector<std::string>{std::string("delete ") + kRule,
                                      "add " + std::string(kRule) + " tcp " + std::to_string(port)}));
  EXPECT_TRUE(log.Has("selfserver", "брандмауэр: разрешён входящий TCP " + std::to_string(port)));
  EXPECT_TRUE(log.Has("selfserver", "сервер поднят на порту " + std::to_string(port)));
}

TEST_F(SelfServerTest, OnlyTheExplicitStopRemovesMarkerAndRule) {
  for (bool keepWanted : {true, false}) {
    SCOPED_TRACE(keepWanted ? "stop that keeps the marker" : "explicit stop");
    auto& s = Make();
    const int port = FreeLoopbackPort();
    ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
    const pid_t pid = Running();
    s.SelfServerStop(keepWanted);
    EXPECT_EQ(s.ServerStatus(), "stopped");
    EXPECT_TRUE(ServersRunning(engines, "xray", ConfigPath()).empty());
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(fs::exists(MarkerPath()), keepWanted);
    EXPECT_EQ(firewall->Rule(kRule).empty(), !keepWanted);
    EXPECT_EQ(log.Has("selfserver", "сервер остановлен"), !keepWanted);
    EXPECT_TRUE(fs::exists(ConfigPath()));
    server.reset();
    fs::remove(MarkerPath());
  }
}

TEST_F(SelfServerTest, ExplicitStopOfAServerThatNeverRanTouchesNoRule) {
  auto& s = Make();
  s.SelfServerStop(false);
  EXPECT_TRUE(firewall->Calls().empty());
  EXPECT_TRUE(log.Has("selfserver", "сервер остановлен"));
  EXPECT_EQ(s.ServerStatus(), "stopped");
}

TEST_F(SelfServerTest, BusyPortEndsTheRunningServerAndKeepsItsMarkerAndRule) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
  int busy = 0;
  const int holder = ListenLoopback(&busy);
  EXPECT_EQ(s.SelfServerStart(XrayServerConfig(busy), busy), "port_busy");
  close(holder);
  EXPECT_TRUE(log.Has("selfserver", "порт " + std::to_string(busy) + " занят другой программой"));
  EXPECT_EQ(s.ServerStatus(), "stopped");
  EXPECT_TRUE(ServersRunning(engines, "xray", ConfigPath()).empty());
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port));
  EXPECT_EQ(firewall->Rule(kRule), "tcp " + std::to_string(port));
  EXPECT_EQ(readFile(ConfigPath()), XrayServerConfig(port)) << "a refused start writes nothing";
}

TEST_F(SelfServerTest, StartOnTheSamePortReplacesTheServer) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
  const pid_t first = Running();
  const std::string second = XrayServerConfig(port) + "\n";
  ASSERT_EQ(s.SelfServerStart(second, port), "");
  const pid_t now = Running();
  EXPECT_GT(now, 0);
  EXPECT_NE(now, first);
  EXPECT_EQ(readFile(ConfigPath()), second);
}

TEST_F(SelfServerTest, AServerThatEndsAtOnceFailsTheStart) {
  auto& s = Make();
  fs::create_directories(data);
  writeFile(MarkerPath(), "4433");
  const int port = FreeLoopbackPort();
  // JSON the helper reads, with a port the engine cannot take.
  const std::string refused = R"({"inbounds":[{"protocol":"vless","port":"x"}]})";
  EXPECT_EQ(s.SelfServerStart(refused, port), "start_failed");
  EXPECT_TRUE(log.Has("selfserver", "xray умер сразу после старта, код=23"));
  EXPECT_EQ(readFile(ConfigPath()), refused);
  EXPECT_EQ(readFile(MarkerPath()), "4433") << "an older marker stays";
  EXPECT_TRUE(firewall->Calls().empty());
  EXPECT_EQ(s.ServerStatus(), "stopped");
}

// A configuration naming a file outside the data folder (or no JSON at all)
// fails the start before anything is stopped, written or run; the server's
// own golden configurations pass.
TEST_F(SelfServerTest, AConfigurationNamingOutsideFilesChangesNothing) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
  const pid_t running = Running();
  const std::string before = readFile(ConfigPath());
  const std::string outside = data + "/../escaped.log";
  for (const std::string& config : {R"({"log":{"error":")" + outside + R"("}})", std::string("not json")}) {
    EXPECT_EQ(s.SelfServerStart(config, port), "start_failed") << config;
    EXPECT_EQ(Running(), running) << config;
    EXPECT_EQ(readFile(ConfigPath()), before) << config;
  }
  EXPECT_TRUE(log.Has("selfserver", "конфигурация отклонена: config_path_outside: /log/error = " + outside));
  EXPECT_FALSE(fs::exists(outside));
  for (const auto& e : fs::directory_iterator(fs::path(QL_SOURCE_DIR) / "tests/app/core/myserver/golden")) {
    if (e.path().extension() != ".json") continue;
    const std::string golden = readFile(e.path().string());
    EXPECT_EQ(CheckEngineConfigPaths(golden, EngineConfigFolders{data, {}}).error(), "") << e.path();
  }
}

TEST_F(SelfServerTest, AMissingProgramFailsTheStart) {
  fs::remove(engines / "xray");
  auto& s = Make();
  const int port = FreeLoopbackPort();
  EXPECT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "start_failed");
  EXPECT_TRUE(log.Has("selfserver", "CreateProcess xray.exe не удался, err=2"));
  EXPECT_FALSE(fs::exists(MarkerPath()));
}

TEST_F(SelfServerTest, ADeadServerIsStartedAgainEachTime) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
  pid_t pid = Running();
  for (int death = 0; death < 3; ++death) {
    SCOPED_TRACE(death);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    pid_t next = -1;
    EXPECT_TRUE(Eventually([&] {
      const auto pids = ServersRunning(engines, "xray", ConfigPath());
      next = pids.size() == 1 && pids.front() != pid ? pids.front() : -1;
      return next > 0 && s.ServerStatus() == "running";
    }));
    pid = next;
  }
  EXPECT_TRUE(log.Has("selfserver", "процесс умер — перезапуск"));
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port));
}

TEST_F(SelfServerTest, NoRestartWithoutTheConfigurationFile) {
  auto& s = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
  const pid_t pid = Running();
  fs::remove(ConfigPath());
  kill(pid, SIGKILL);
  EXPECT_TRUE(Eventually([&] { return s.ServerStatus() == "stopped"; }));
  std::this_thread::sleep_for(1s);  // several watch periods: nothing comes back
  EXPECT_TRUE(ServersRunning(engines, "xray", ConfigPath()).empty());
  EXPECT_FALSE(log.Has("selfserver", "процесс умер — перезапуск"));
  EXPECT_TRUE(fs::exists(MarkerPath()));
}

// A death noticed just before a stop must not bring the server back after
// that stop, whichever thread gets the lock first.
TEST_F(SelfServerTest, AStopWinsOverARestartDecidedBeforeIt) {
  auto& s = Make();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const int port = FreeLoopbackPort();
    ASSERT_EQ(s.SelfServerStart(XrayServerConfig(port), port), "");
    const pid_t pid = Running();
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    // Spread the stops over the watch period, so some land between the
    // noticed death and the restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 * round));
    s.SelfServerStop(false);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.ServerStatus(), "stopped");
    EXPECT_TRUE(ServersRunning(engines, "xray", ConfigPath()).empty());
    EXPECT_FALSE(fs::exists(MarkerPath()));
    EXPECT_TRUE(firewall->Rule(kRule).empty());
  }
}

TEST_F(SelfServerTest, RecoveryStartsTheMarkedServer) {
  const int port = FreeLoopbackPort();
  fs::create_directories(data);
  writeFile(ConfigPath(), XrayServerConfig(port));
  writeFile(MarkerPath(), " " + std::to_string(port) + "\n");
  auto& s = Make();
  s.SelfServerRecover();
  EXPECT_EQ(s.ServerStatus(), "running");
  EXPECT_TRUE(log.Has("selfserver", "восстановление сервера после старта службы"));
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(port));
  EXPECT_EQ(firewall->Rule(kRule), "tcp " + std::to_string(port));
}

TEST_F(SelfServerTest, NoRecoveryWithoutAUsableMarkerOrConfiguration) {
  struct Case {
    const char* name;
    const char* marker;  // nullptr: no file
    bool config;
  };
  const Case cases[] = {{"no marker", nullptr, true}, {"zero", "0", true}, {"negative", "-443", true},
                        {"no number", "port", true},  {"empty", "", true}, {"no configuration", "4433", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directories(data);
    if (c.marker) writeFile(MarkerPath(), c.marker);
    if (c.config) writeFile(ConfigPath(), XrayServerConfig(FreeLoopbackPort()));
    auto& s = Make();
    s.SelfServerRecover();
    EXPECT_EQ(s.ServerStatus(), "stopped");
    EXPECT_FALSE(log.Has("selfserver", "восстановление сервера после старта службы"));
    EXPECT_TRUE(firewall->Calls().empty());
    server.reset();
  }
}

// At recovery a leftover server of an earlier run may still hold the port.
// It is ended; a VPN engine running from the same folder is not.
TEST_F(SelfServerTest, RecoveryEndsTheLeftoverServerButNotTheVpnEngine) {
  const int port = FreeLoopbackPort();
  fs::create_directories(data);
  writeFile(ConfigPath(), XrayServerConfig(port));
  writeFile(MarkerPath(), std::to_string(port));
  const int vpnPort = FreeLoopbackPort();
  writeFile(data + "/xray-config.json",
            R"({"inbounds":[{"protocol":"socks","port":)" + std::to_string(vpnPort) + "}]}");
  const pid_t vpn = StartStrayEngine(engines, "xray", {"-c", data + "/xray-config.json"});
  const pid_t leftover = StartStrayEngine(engines, "xray", {"-c", ConfigPath()});
  ASSERT_TRUE(Eventually([&] { return !IsTcpPortFree(port) && ql::test::EngineSocksInboundAnswers(vpnPort); }));

  auto& s = Make();
  s.SelfServerRecover();
  int st = 0;
  EXPECT_EQ(waitpid(leftover, &st, 0), leftover);
  EXPECT_EQ(s.ServerStatus(), "running");
  EXPECT_TRUE(log.Has("selfserver", "порт занят — добиваем осиротевший xray.exe от прошлого запуска"));
  EXPECT_EQ(waitpid(vpn, &st, WNOHANG), 0) << "the VPN's own engine must live on";
  EXPECT_TRUE(ql::test::EngineSocksInboundAnswers(vpnPort));
  kill(vpn, SIGKILL);
  waitpid(vpn, &st, 0);
}

TEST_F(SelfServerTest, RecoveryGivesWayToAStartMadeMeanwhile) {
  const int port = FreeLoopbackPort();
  fs::create_directories(data);
  writeFile(ConfigPath(), XrayServerConfig(port));
  writeFile(MarkerPath(), std::to_string(port));
  auto& s = Make();
  const int newer = FreeLoopbackPort();
  s.StartRecovery();
  ASSERT_EQ(s.SelfServerStart(XrayServerConfig(newer), newer), "");
  server.reset();  // waits for the recovery thread
  EXPECT_EQ(readFile(MarkerPath()), std::to_string(newer));
  EXPECT_EQ(firewall->Rule(kRule), "tcp " + std::to_string(newer));
}

TEST_F(SelfServerTest, KeysAreARealX25519Pair) {
  auto& s = Make();
  const KeyPair a = s.GenerateX25519Keys();
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(IsX25519Pair(a.privateKey, a.publicKey)) << a.privateKey << " / " << a.publicKey;
  const KeyPair b = s.GenerateX25519Keys();
  EXPECT_NE(a.privateKey, b.privateKey);
  fs::remove(engines / "xray");
  EXPECT_FALSE(s.GenerateX25519Keys().ok);
}

}  // namespace
}  // namespace ql::helper
