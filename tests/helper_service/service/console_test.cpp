// The helper program as the desktop host meets it: "quilvpn_helper console"
// with its socket, data and program folders in a private temporary folder.
#include "fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>

namespace ql::helper {
namespace {

using ql::test::Eventually;
using test::ControlClient;
using test::HelperProcess;
using test::readFile;
using test::splitLines;
using test::TempDir;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    std::filesystem::create_directories(tmp.file("engines"));
    socketPath = tmp.file("helper.sock");
    dataDir = tmp.file("data");
  }

  std::map<std::string, std::string> env() const {
    return {{"QUILVPN_HELPER_SOCKET", socketPath},
            {"QUILVPN_DATA_DIR", dataDir},
            {"QUILVPN_ENGINE_DIR", tmp.file("engines")}};
  }

  void startHelper(const std::vector<std::string>& args = {"console"}) {
    ASSERT_TRUE(helper.start(args, env(), tmp.file("output.txt")));
    ASSERT_TRUE(client.connectWhenReady(socketPath)) << readFile(tmp.file("output.txt"));
  }

  std::vector<std::string> logFile() { return splitLines(readFile(dataDir + "/helper.log")); }
  // Whether the program output written to `file` in the temporary folder says `text`.
  bool outputHas(const std::string& file, const std::string& text) const {
    return readFile(tmp.file(file)).find(text) != std::string::npos;
  }

  TempDir tmp;
  std::string socketPath;
  std::string dataDir;
  HelperProcess helper;
  ControlClient client;
};

TEST_F(ConsoleTest, ServesTheCommandTable) {
  startHelper();
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"ping", "OK\n"},
      {"ping\n", "OK\n"},
      {"PING", "ERR\nunknown command"},
      {"ping\r", "ERR\nunknown command"},
      {"", "ERR\nunknown command"},
      {"status", "OK\ndisconnected"},
      {"no such command", "ERR\nunknown command"},
      {"start\nPORT=10808\nENGINE=singbox\nCONFIG=5\nabcd", "ERR\ninvalid_boot_profile"},
      {"start\nPORT=10808\nENGINE=singbox\nCONFIG=5\nabcdef", "ERR\ninvalid_boot_profile"},
      {"start\nCONFIG=0\n", "ERR\ninvalid_boot_profile"},
      {"BOOTVPNGET", "OK\n0\n"},
      {"BOOTVPNSET\n1\n", "ERR\ninvalid_boot_option"},
      {"srvstatus", "OK\nstopped"},
      {"wgstatus", "OK\nstopped"},
  };
  for (const auto& c : cases) EXPECT_EQ(client.request(c.request), c.reply) << c.request;
  // The data folder was created for the service account only.
  struct stat st {};
  ASSERT_EQ(::stat(dataDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConsoleTest, FrameLengthLimits) {
  startHelper();
  // An empty frame is an empty (unknown) command; the connection goes on.
  EXPECT_EQ(client.request(""), "ERR\nunknown command");
  // Exactly 64 MiB is read whole and answered.
  std::string big(64u * 1024u * 1024u, 'x');
  EXPECT_EQ(client.request(big), "ERR\nunknown command");
  EXPECT_EQ(client.request("ping"), "OK\n");
  // One byte more: the connection ends after the length, without a reply.
  ASSERT_TRUE(client.sendRaw(std::string("\x01\x00\x00\x04", 4)));
  EXPECT_TRUE(client.closedByPeer());
  // The service itself goes on with the next client.
  ControlClient next;
  ASSERT_TRUE(next.connectWhenReady(socketPath));
  EXPECT_EQ(next.request("ping"), "OK\n");
}

// The service takes its frame time limit from the environment: a client that
// stops inside a request is cut after it, and the next client is served.
TEST_F(ConsoleTest, AClientStuckInsideARequestIsCutAfterTheConfiguredLimit) {
  auto withLimit = env();
  withLimit["QUILVPN_HELPER_FRAME_LIMIT_MS"] = "500";
  ASSERT_TRUE(helper.start({"console"}, withLimit, tmp.file("output.txt")));
  ASSERT_TRUE(client.connectWhenReady(socketPath)) << readFile(tmp.file("output.txt"));
  EXPECT_EQ(client.request("ping"), "OK\n");
  ASSERT_TRUE(client.sendRaw(std::string("\x04\x00\x00\x00pi", 6)));
  ControlClient next;
  ASSERT_TRUE(next.connect(socketPath));
  EXPECT_EQ(next.request("status"), "OK\ndisconnected");
  EXPECT_TRUE(client.closedByPeer());
  const auto lines = logFile();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[helper] control pipe: no whole request within 500 ms; client disconnected"),
            lines.end());
}

TEST_F(ConsoleTest, GetLogsReturnsTheRing) {
  startHelper();
  EXPECT_EQ(client.request("ping"), "OK\n");
  std::string logs = client.request("getlogs");
  ASSERT_EQ(logs.rfind("OK\n", 0), 0u);
  auto got = splitLines(logs.substr(3));
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.front(), "[helper] service: server loop started");
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"[helper] control pipe connected", "[helper] cmd=ping", "[helper] cmd=getlogs"}));
  EXPECT_EQ(client.request("clearlogs"), "OK\n");
  EXPECT_EQ(client.request("getlogs"), "OK\n[helper] cmd=getlogs\n");
  // The file keeps everything.
  auto file = logFile();
  EXPECT_NE(std::find(file.begin(), file.end(), "[helper] cmd=clearlogs"), file.end());
}

TEST_F(ConsoleTest, StartReportsEngineStateBeforeItsReply) {
  startHelper();
  // No engine programs in the program folder: the start fails at the first
  // launch, and the client sees the state move before the error reply.
  ASSERT_TRUE(client.send("start\nPORT=10808\nOWNER=slot-1\nENGINE=xray\nCONFIG=2\n{}"));
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(client.reply(reply, &events));
  EXPECT_EQ(reply.rfind("ERR\n", 0), 0u) << reply;
  ASSERT_FALSE(events.empty()) << reply;
  EXPECT_EQ(events.front(), "EV\nconnecting");
  EXPECT_EQ(events.back(), "EV\nerror");
  EXPECT_EQ(client.request("status"), "OK\nerror");
  EXPECT_EQ(client.request("BOOTVPNGET"), "OK\n0\nslot-1");
}

TEST_F(ConsoleTest, SigtermEndsTheServiceWithItsFinalLogLines) {
  startHelper();
  EXPECT_EQ(client.request("ping"), "OK\n");
  helper.signal(SIGTERM);
  // The connected client is let go ...
  EXPECT_TRUE(client.closedByPeer());
  // ... and the process ends cleanly.
  EXPECT_EQ(helper.waitForExit(), 0);
  auto file = logFile();
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.back(), "[helper] service: server loop ended");
  EXPECT_NE(std::find(file.begin(), file.end(), "[helper] client disconnected"), file.end());
  // The socket file is gone with it.
  EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(ConsoleTest, SigintWithoutAClientEndsTheServiceToo) {
  startHelper();
  client.close();
  helper.signal(SIGINT);
  EXPECT_EQ(helper.waitForExit(), 0);
  EXPECT_EQ(logFile().back(), "[helper] service: server loop ended");
}

TEST_F(ConsoleTest, WithoutArgumentsItServesAsTheService) {
  // This is how systemd starts it; by hand it runs in the foreground.
  startHelper({});
  EXPECT_EQ(client.request("ping"), "OK\n");
  helper.signal(SIGTERM);
  EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(ConsoleTest, RefusesASocketFolderOthersCanWrite) {
  std::filesystem::create_directories(tmp.file("open"));
  ::chmod(tmp.file("open").c_str(), 0777);
  socketPath = tmp.file("open/helper.sock");
  ASSERT_TRUE(helper.start({"console"}, env(), tmp.file("output.txt")));
  // It keeps retrying without serving; the reason is in the log and output.
  EXPECT_TRUE(Eventually([&] { return outputHas("output.txt", "writable by other accounts"); }));
  EXPECT_FALSE(std::filesystem::exists(socketPath));
  helper.signal(SIGTERM);
  EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(ConsoleTest, ASecondInstanceDoesNotTakeOverTheSocket) {
  startHelper();
  // The first request goes out at once: the helper drops a client whose
  // first request is not there within its frame limit (10 s), and a second
  // sanitised instance can take longer than that to start on a busy machine.
  // Between requests a client may wait as long as it likes.
  EXPECT_EQ(client.request("ping"), "OK\n");
  HelperProcess second;
  ASSERT_TRUE(second.start({"console"}, env(), tmp.file("second.txt")));
  EXPECT_TRUE(Eventually([&] { return outputHas("second.txt", "another helper instance is serving"); }));
  EXPECT_EQ(client.request("ping"), "OK\n");
  second.signal(SIGTERM);
  EXPECT_EQ(second.waitForExit(), 0);
  // The first one still serves, on the same socket file, and the attempt
  // did not count as a client of it (which would have stopped its engines).
  EXPECT_EQ(client.request("ping"), "OK\n");
  client.close();
  // Clients are served side by side: the next one comes once this one's end
  // is logged, so the log reads in a fixed order.
  EXPECT_TRUE(Eventually([&] {
    const auto lines = logFile();
    return std::find(lines.begin(), lines.end(), "[helper] client disconnected") != lines.end();
  }));
  ControlClient again;
  ASSERT_TRUE(again.connect(socketPath));
  std::string logs = again.request("getlogs");
  EXPECT_EQ(logs,
            "OK\n[helper] service: server loop started\n"
            "[helper] control pipe connected\n[helper] cmd=ping\n[helper] cmd=ping\n[helper] cmd=ping\n"
            "[helper] client disconnected\n"
            "[helper] control pipe connected\n[helper] cmd=getlogs\n");
}

// The role is the exact first argument; nothing installs on this machine
// because the system root points into the test's folder.
TEST(HelperRoles, ChosenByTheExactArgument) {
  TempDir root;
  TempDir data;
  ::setenv("QUILVPN_SYSTEM_ROOT", root.path().c_str(), 1);
  ::setenv("QUILVPN_DATA_DIR", data.path().c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;
  } cases[] = {
      {{"install"}, 1, "systemd"},
      {{"uninstall"}, 1, "systemd"},
      {{"update-runner"}, 0, ""},
      {{"update-runner", "/tmp/setup"}, 0, ""},
      // The runner's own work goes to update.log; it always exits 0.
      {{"update-runner", "/nonexistent/setup", "/nonexistent/app"}, 0, ""},
      {{"xconsole"}, 2, "usage"},
      {{"console", "extra"}, 2, "usage"},
      {{"install-me"}, 2, "usage"},
      {{"--version"}, 0, "0.1.0\n"},
  };
  for (const auto& c : cases) {
    auto r = ql::test::runBuiltProgram("quilvpn_helper", c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args[0] << ": " << r.output;
  }
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
  EXPECT_EQ(readFile(data.file("update.log")), "update-runner: start\r\nupdate-runner: SHA mismatch got= want=\r\n");
  ::unsetenv("QUILVPN_SYSTEM_ROOT");
  ::unsetenv("QUILVPN_DATA_DIR");
}

}  // namespace
}  // namespace ql::helper

namespace ql::helper {
namespace {

// The helper with the stand-in engines in its program folder: whole sessions
// as the desktop host runs them.
class ConsoleEngineTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ql::test::InstallFakeEngines(tmp.file("engines"));
    port = ql::test::freeLoopbackPort();
    ASSERT_NE(port, 0);
  }

  std::string startRequest(const std::string& owner) const {
    const std::string config =
        "{\"inbounds\":[{\"type\":\"socks\",\"tag\":\"probe-in\",\"listen\":\"127.0.0.1\","
        "\"listen_port\":" +
        std::to_string(port) + "}]}";
    return "start\nPORT=" + std::to_string(port) + "\nOWNER=" + owner +
           "\nENGINE=singbox\nSPLITMODE=none\nSPLIT=\nDNS=\n" + "CONFIG=" + std::to_string(config.size()) + "\n" +
           config;
  }

  // Reads frames until the event `want` arrives (or the connection ends).
  bool waitForEvent(ControlClient& c, const std::string& want) {
    std::string frame;
    while (c.read(frame)) {
      if (frame == want) return true;
    }
    return false;
  }

  std::string statusFromNewClient() {
    ControlClient c;
    if (!c.connectWhenReady(socketPath)) return "<no connection>";
    return c.request("status");
  }

  int port = 0;
};

TEST_F(ConsoleEngineTest, StartConnectsAndStopReportsBeforeItsReply) {
  startHelper();
  ASSERT_TRUE(client.send(startRequest("slot-1")));
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(client.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "EV\nconnecting");
  if (std::find(events.begin(), events.end(), "EV\nconnected") == events.end()) {
    ASSERT_TRUE(waitForEvent(client, "EV\nconnected")) << readFile(dataDir + "/helper.log");
  }
  EXPECT_EQ(client.request("status"), "OK\nconnected");

  ASSERT_TRUE(client.send("stop"));
  std::string first, second;
  ASSERT_TRUE(client.read(first));
  ASSERT_TRUE(client.read(second));
  EXPECT_EQ(first, "EV\ndisconnected");
  EXPECT_EQ(second, "OK\n");
  EXPECT_EQ(client.request("status"), "OK\ndisconnected");
}

TEST_F(ConsoleEngineTest, LeavingClientStopsTheTunnelUnlessBootVpnKeepsIt) {
  startHelper();
  ASSERT_EQ(client.request(startRequest("slot-1")), "OK\n");
  ASSERT_TRUE(waitForEvent(client, "EV\nconnected"));
  client.close();
  // Clients are served side by side: a client that connects before the
  // helper has wound up the one that left would count as still there, so
  // the next one comes once the engine is gone.
  EXPECT_TRUE(Eventually([&] { return !ql::test::EngineSocksInboundAnswers(port); }));
  EXPECT_EQ(statusFromNewClient(), "OK\ndisconnected");

  // With the boot VPN on, the tunnel outlives the client.
  ASSERT_TRUE(client.connectWhenReady(socketPath));
  ASSERT_EQ(client.request(startRequest("slot-2")), "OK\n");
  ASSERT_TRUE(waitForEvent(client, "EV\nconnected"));
  ASSERT_EQ(client.request("BOOTVPNSET\n1"), "OK\n");
  client.close();
  ControlClient next;
  ASSERT_TRUE(next.connectWhenReady(socketPath));
  EXPECT_EQ(next.request("status"), "OK\nconnected");
  EXPECT_EQ(next.request("BOOTVPNGET"), "OK\n1\nslot-2");
  next.close();

  // The service stop ends the engines but keeps the boot profile for the
  // next start.
  helper.signal(SIGTERM);
  EXPECT_EQ(helper.waitForExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(dataDir + "/boot/vpn-start"));
  EXPECT_EQ(logFile().back(), "[helper] service: server loop ended");
}

}  // namespace
}  // namespace ql::helper
