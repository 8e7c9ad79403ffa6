#include "helper_service/control/control_pipe.h"

#include "tests/helper_service/control_client.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace ql::helper {
namespace {

using test::ControlClient;
using test::TempDir;

// Records what the socket asked of the boot VPN controller; its start and
// stop push engine events through the pipe as the real engines would.
class FakeBoot : public BootControl {
 public:
  ControlPipe* pipe = nullptr;
  std::mutex m;
  std::vector<std::string> calls;
  std::string startResult;  // empty: success
  std::string setResult;    // empty: success
  std::string lastProfile;

  Status AcceptStartProfile(std::string_view profile) override {
    record("start");
    lastProfile = profile;
    pipe->PushEngineEvent("connecting");
    return Status::fromErrorText(startResult);
  }
  Status SetBootVpn(bool enable) override {
    record(enable ? "set1" : "set0");
    return Status::fromErrorText(setResult);
  }
  std::string GetBootVpn() override { return "1\nslot-7"; }
  void PauseAndStopVpn() override {
    record("pause+stop");
    pipe->PushEngineEvent("disconnected");
  }
  void StopUnlessBootVpnEnabled() override { record("end-of-client"); }

  std::vector<std::string> snapshot() {
    std::lock_guard l(m);
    return calls;
  }

 private:
  void record(const std::string& c) {
    std::lock_guard l(m);
    calls.push_back(c);
  }
};

class ControlPipeTest : public ::testing::Test {
 protected:
  void start(
      PeerCheck check = [](const PeerCredentials&) { return true; },
      std::chrono::milliseconds frameTimeLimit = kDefaultFrameTimeLimit) {
    ASSERT_FALSE(dir.path().empty());
    path = dir.file("helper.sock");
    pipe = std::make_unique<ControlPipe>(log, ControlPipe::Services{
                                                  .boot = &boot,
                                                  .engineStatus = [] { return std::string("connected"); },
                                                  .xrayVersion = [] { return std::string("Xray 1.8.4 (fake)"); },
                                                  .serverCommand = {},
                                                  .peerCheck = std::move(check),
                                                  .applyUpdate = {},
                                                  .frameTimeLimit = frameTimeLimit,
                                              });
    boot.pipe = pipe.get();
    ASSERT_EQ(socket.Listen(path, "").error(), "");
    loop = std::thread([this] { pipe->RunAcceptLoop(socket, stop); });
  }

  void TearDown() override {
    if (loop.joinable()) {
      stop = true;
      socket.Stop();
      pipe->DisconnectClient();
      loop.join();
    }
  }

  std::vector<std::string> logLines() { return log.Snapshot(); }

  // Polls `done` with a generous bound: the pipe's threads run on their own.
  static bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempDir dir;
  std::string path;
  HelperLog log;
  FakeBoot boot;
  std::unique_ptr<ControlPipe> pipe;
  ControlSocket socket;
  std::atomic<bool> stop{false};
  std::thread loop;
};

TEST_F(ControlPipeTest, CommandTable) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"ping", "OK\n"},
      {"ping\n", "OK\n"},
      {"PING", "ERR\nunknown command"},
      {"ping\r", "ERR\nunknown command"},
      {"ping\r\n", "ERR\nunknown command"},
      {"", "ERR\nunknown command"},
      {"no such word", "ERR\nunknown command"},
      {"status", "OK\nconnected"},
      {"xrayversion", "OK\nXray 1.8.4 (fake)"},
      {"BOOTVPNGET", "OK\n1\nslot-7"},
      {"BOOTVPNSET", "ERR\ninvalid_boot_option"},
      {"BOOTVPNSET\n", "ERR\ninvalid_boot_option"},
      {"BOOTVPNSET\n1\n", "ERR\ninvalid_boot_option"},
      {"BOOTVPNSET\ntrue", "ERR\ninvalid_boot_option"},
      {"BOOTVPNSET\n1", "OK\n"},
      {"BOOTVPNSET\n0", "OK\n"},
      {"srvstart\nPORT=443\nCONFIG=2\n{}", "ERR\nnot_supported"},
      {"wgkeys", "ERR\nnot_supported"},
      {"applyupdate\nPATH=/tmp/x\nSHA=00\n", "ERR\nnot_supported"},
  };
  for (const auto& cs : cases) EXPECT_EQ(c.request(cs.request), cs.reply) << cs.request;
  EXPECT_EQ(boot.snapshot(), (std::vector<std::string>{"set1", "set0"}));
}

TEST_F(ControlPipeTest, BootErrorsReachTheClient) {
  start();
  boot.setResult = "connect_before_enabling_boot_vpn";
  boot.startResult = "boot_profile_write_failed";
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  EXPECT_EQ(c.request("BOOTVPNSET\n1"), "ERR\nconnect_before_enabling_boot_vpn");
  EXPECT_EQ(c.request("start\nCONFIG=2\n{}"), "ERR\nboot_profile_write_failed");
}

TEST_F(ControlPipeTest, OnlyValidStartProfilesReachTheEngines) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  for (const char* bad : {"start\nCONFIG=5\nabcd", "start\nCONFIG=5\nabcdef", "start\nCONFIG=0\n",
                          "start\nCONFIG=123456789\nx", "Start\nCONFIG=5\nabcde", "start"}) {
    EXPECT_EQ(c.request(bad), "ERR\ninvalid_boot_profile") << bad;
  }
  EXPECT_TRUE(boot.snapshot().empty());
  const std::string good = "start\nPORT=10808\nOWNER=slot-7\nENGINE=singbox\nCONFIG=5\nabcde";
  EXPECT_EQ(c.request(good), "OK\n");
  EXPECT_EQ(boot.lastProfile, good);
  EXPECT_EQ(c.request("START\nCONFIG=2\n{}"), "OK\n");
  EXPECT_EQ(boot.lastProfile, "START\nCONFIG=2\n{}");
}

TEST_F(ControlPipeTest, EventsArriveBeforeTheReplyOfTheCommandThatCausedThem) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  struct Case {
    std::string request;
    std::string event;
  } cases[] = {
      {"start\nCONFIG=2\n{}", "EV\nconnecting"},
      {"stop", "EV\ndisconnected"},
  };
  for (const auto& cs : cases) {
    ASSERT_TRUE(c.send(cs.request));
    std::string first, second;
    ASSERT_TRUE(c.read(first));
    ASSERT_TRUE(c.read(second));
    EXPECT_EQ(first, cs.event) << cs.request;
    EXPECT_EQ(second, "OK\n") << cs.request;
  }
}

TEST_F(ControlPipeTest, EventsWithoutAClientAreDropped) {
  start();
  pipe->PushEngineEvent("connected");  // nobody listening: nothing happens
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  EXPECT_EQ(c.request("ping"), "OK\n");
  // An event from another thread (the engine monitor) reaches the client.
  std::thread([this] { pipe->PushEngineEvent("connected"); }).join();
  std::string ev;
  ASSERT_TRUE(c.read(ev));
  EXPECT_EQ(ev, "EV\nconnected");
}

TEST_F(ControlPipeTest, LogsCanBeFetchedAndCleared) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  EXPECT_EQ(c.request("ping"), "OK\n");
  std::string logs = c.request("getlogs");
  EXPECT_EQ(logs, "OK\n[helper] control pipe connected\n[helper] cmd=ping\n[helper] cmd=getlogs\n");
  EXPECT_EQ(c.request("clearlogs"), "OK\n");
  // The first line after a clear is the one that logs this very request.
  EXPECT_EQ(c.request("getlogs"), "OK\n[helper] cmd=getlogs\n");
}

TEST_F(ControlPipeTest, AHugeUnknownWordIsLoggedShortened) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  const std::string ru = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // "привет"
  struct Case {
    const char* name;
    std::string word;
    std::string logged;
  } cases[] = {
      {"ASCII", std::string(100000, 'w'), std::string(64, 'w') + "..."},
      {"64 bytes exactly", std::string(64, 'w'), std::string(64, 'w')},
      // The log and "getlogs" carry UTF-8: the cut never splits a character.
      {"cut inside a character", std::string(63, 'w') + ru, std::string(63, 'w') + "..."},
      {"cut after a character", std::string(62, 'w') + ru, std::string(62, 'w') + ru.substr(0, 2) + "..."},
  };
  for (const auto& cs : cases) {
    EXPECT_EQ(c.request(cs.word), "ERR\nunknown command") << cs.name;
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[helper] cmd=" + cs.logged) << cs.name;
  }
}

TEST_F(ControlPipeTest, ClientGoneStopsTheEnginesUnlessBootVpnKeepsThem) {
  start();
  {
    ControlClient c;
    ASSERT_TRUE(c.connect(path));
    EXPECT_EQ(c.request("ping"), "OK\n");
  }
  ASSERT_TRUE(waitUntil([&] { return boot.snapshot() == std::vector<std::string>{"end-of-client"}; }));
  ControlClient next;
  ASSERT_TRUE(next.connect(path));
  EXPECT_EQ(next.request("ping"), "OK\n");
  EXPECT_EQ(boot.snapshot(), std::vector<std::string>{"end-of-client"});
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[helper] client disconnected"), lines.end());
}

// Clients are served side by side: one that sent a large start and then
// idles, or stops inside a frame, holds nobody; events reach every client;
// the engines stop only when the last client has left.
TEST_F(ControlPipeTest, AnIdleOrStalledClientHoldsNoOtherClient) {
  // A frame limit far beyond the test: only serving side by side lets the
  // later client through.
  start([](const PeerCredentials&) { return true; }, std::chrono::minutes(10));
  ControlClient starter, stalled, asker;
  ASSERT_TRUE(starter.connect(path));
  const std::string config = "{\"x\":\"" + std::string(1 << 20, 'a') + "\"}";
  const std::string start =
      "start\nPORT=10808\nENGINE=singbox\nCONFIG=" + std::to_string(config.size()) + "\n" + config;
  std::vector<std::string> events;
  std::string reply;
  ASSERT_TRUE(starter.send(start));
  ASSERT_TRUE(starter.reply(reply, &events));
  EXPECT_EQ(reply, "OK\n");
  EXPECT_EQ(boot.lastProfile, start);
  // The starter now idles with its connection open; another client stops
  // half-way through a frame.
  ASSERT_TRUE(stalled.connect(path));
  ASSERT_TRUE(stalled.sendRaw(std::string("\x10\x00\x00\x00sta", 7)));
  ASSERT_TRUE(asker.connect(path));
  EXPECT_EQ(asker.request("status"), "OK\nconnected");
  // The first client is still served, and an engine event reaches both.
  EXPECT_EQ(starter.request("ping"), "OK\n");
  pipe->PushEngineEvent("connected");
  for (ControlClient* c : {&starter, &asker}) {
    std::string ev;
    ASSERT_TRUE(c->read(ev));
    EXPECT_EQ(ev, "EV\nconnected");
  }
  // While others remain, a client leaving stops nothing.
  const auto disconnected = [this] {
    auto lines = logLines();
    return std::count(lines.begin(), lines.end(), "[helper] client disconnected");
  };
  starter.close();
  stalled.close();
  ASSERT_TRUE(waitUntil([&] { return disconnected() == 2; }));
  EXPECT_EQ(boot.snapshot(), std::vector<std::string>{"start"});
  asker.close();
  ASSERT_TRUE(waitUntil([&] { return boot.snapshot().size() == 2; }));
  EXPECT_EQ(boot.snapshot(), (std::vector<std::string>{"start", "end-of-client"}));
}

TEST_F(ControlPipeTest, RefusedPeerIsClosedWithoutAReply) {
  std::atomic<int> asked{0};
  start([&asked](const PeerCredentials& p) {
    // The kernel's record of the connecting process is what is checked.
    EXPECT_EQ(p.pid, ::getpid());
    return asked++ > 0;  // refuse the first client only
  });
  ControlClient refused;
  ASSERT_TRUE(refused.connect(path));
  // The service may close before the request is even written; either way
  // nothing comes back.
  (void)refused.send("ping");
  EXPECT_TRUE(refused.closedByPeer());
  ControlClient allowed;
  ASSERT_TRUE(allowed.connect(path));
  EXPECT_EQ(allowed.request("ping"), "OK\n");
  // The refused client reached no command and did not count as a session.
  EXPECT_TRUE(boot.snapshot().empty());
  auto lines = logLines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines.front().rfind("[helper] control pipe: refused client uid=", 0), 0u) << lines.front();
}

TEST_F(ControlPipeTest, StopEndsTheCurrentConnectionAndTheLoop) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  EXPECT_EQ(c.request("ping"), "OK\n");
  stop = true;
  socket.Stop();
  pipe->DisconnectClient();
  loop.join();
  EXPECT_TRUE(c.closedByPeer());
}

// While the process has no descriptor left, a waiting client cannot be
// accepted. The loop must wait for descriptors to come back instead of
// retrying at full speed, and then serve the client that waited.
TEST_F(ControlPipeTest, OutOfDescriptorsTheLoopWaitsAndServesTheClientLater) {
  start();
  // The client's socket exists before the table is filled; only the
  // service's accept needs a new descriptor.
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  timeval limit{20, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  int highest = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(e.path().filename().string()));
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(highest) + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::dup(client)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(errno, EMFILE);

  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  clockid_t loopClock{};
  ASSERT_EQ(pthread_getcpuclockid(loop.native_handle(), &loopClock), 0);
  auto cpu = [loopClock] {
    timespec ts{};
    ::clock_gettime(loopClock, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  const auto cpuBefore = cpu();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto cpuUsed = cpu() - cpuBefore;
  const auto wall = std::chrono::steady_clock::now() - wallBefore;

  for (int fd : filler) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(connected);
  // A loop that retries at once burns a whole core for the entire wait.
  EXPECT_LT(cpuUsed, wall / 4) << "accept loop busy while out of descriptors";

  std::string reply;
  ASSERT_TRUE(ql::control::WriteFrame(client, "ping"));
  ASSERT_EQ(ql::control::ReadFrame(client, reply), ql::control::ReadStatus::kOk);
  EXPECT_EQ(reply, "OK\n");
  ::close(client);
}

// Real peers of other accounts: a child process drops to "nobody" and
// connects. Exit status 0: served ("OK\n"); 1: closed without a reply;
// other: the child could not run the check.
int pingAsNobody(const std::string& socketPath) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    const char req[] = {4, 0, 0, 0, 'p', 'i', 'n', 'g'};
    // The service may close before the request is even written.
    ssize_t w = ::send(fd, req, sizeof req, MSG_NOSIGNAL);
    if (w < 0 && (errno == EPIPE || errno == ECONNRESET)) ::_exit(1);
    if (w != static_cast<ssize_t>(sizeof req)) ::_exit(5);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[7];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_WAITALL);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) ::_exit(1);  // closed, no reply
    if (n == 7 && std::memcmp(buf + 4, "OK\n", 3) == 0) ::_exit(0);
    ::_exit(6);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ControlPipePeerTest : public ControlPipeTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another account";
  }
  void startWithGroup(const std::string& group) {
    start([group](const PeerCredentials& p) { return IsPeerAllowed(p, group); });
    // Let the other account reach the socket so that only the credential
    // check stands between it and the service.
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(path.c_str(), 0666);
  }
};

TEST_F(ControlPipePeerTest, AnotherAccountOutsideTheGroupIsRefused) {
  startWithGroup("quilvpn-no-such-group");
  EXPECT_EQ(pingAsNobody(path), 1);
  ControlClient self;  // the service's own account still gets in
  ASSERT_TRUE(self.connect(path));
  EXPECT_EQ(self.request("ping"), "OK\n");
}

TEST_F(ControlPipePeerTest, AMemberOfTheAccessGroupIsServed) {
  startWithGroup("nogroup");  // nobody's primary group
  EXPECT_EQ(pingAsNobody(path), 0);
}

}  // namespace
}  // namespace ql::helper

namespace ql::helper {
namespace {

// A client that never finishes a request is cut after the frame time limit
// (it would hold a client slot for good); the next client is served
// meanwhile.
TEST_F(ControlPipeTest, AClientThatDoesNotFinishARequestIsCutAndTheNextOneServed) {
  constexpr std::chrono::milliseconds kLimit{700};
  start([](const PeerCredentials&) { return true; }, kLimit);
  const std::string ping = ql::control::EncodeFrame("ping");
  struct Case {
    const char* name;
    std::string sent;  // what the slow client sends before falling silent
    bool servedFirst;  // it had a whole "ping" answered before
  } cases[] = {
      {"nothing at all", "", false},
      {"part of the length", ping.substr(0, 2), false},
      {"the length only", ping.substr(0, 4), false},
      {"half a message", ping.substr(0, 6), false},
      {"a frame announcing 64 MiB", std::string("\x00\x00\x00\x04", 4) + "abc", false},
      {"half a message after a whole request", ping.substr(0, 6), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlClient slow;
    ASSERT_TRUE(slow.connect(path));
    if (c.servedFirst) {
      ASSERT_EQ(slow.request("ping"), "OK\n");
    }
    if (!c.sent.empty()) {
      ASSERT_TRUE(slow.sendRaw(c.sent));
    }
    ControlClient next;
    ASSERT_TRUE(next.connect(path));
    EXPECT_EQ(next.request("status"), "OK\nconnected");
    EXPECT_TRUE(slow.closedByPeer());
  }
  const auto lines = logLines();
  const std::string cut = "[helper] control pipe: no whole request within 700 ms; client disconnected";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), cut), static_cast<long>(std::size(cases)));
}

// The limit is on a frame, not on the session: the desktop host keeps its
// connection open between commands for the events, and losing it would stop
// the tunnel. A frame that trickles in within the limit is whole.
TEST_F(ControlPipeTest, WaitingBetweenRequestsAndASlowButTimelyFrameAreFine) {
  constexpr std::chrono::milliseconds kLimit{700};
  start([](const PeerCredentials&) { return true; }, kLimit);
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  EXPECT_EQ(c.request("ping"), "OK\n");
  std::this_thread::sleep_for(3 * kLimit);
  EXPECT_EQ(c.request("status"), "OK\nconnected");
  const std::string frame = ql::control::EncodeFrame("xrayversion");
  for (char b : frame) {
    ASSERT_TRUE(c.sendRaw(std::string(1, b)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string reply;
  ASSERT_TRUE(c.reply(reply));
  EXPECT_EQ(reply, "OK\nXray 1.8.4 (fake)");
  EXPECT_TRUE(boot.snapshot().empty());  // the session never ended
}

TEST(ControlPipeFrameTimeLimit, ComesFromTheEnvironmentWhenItIsAPositiveNumber) {
  struct Case {
    const char* value;  // nullptr: unset
    std::chrono::milliseconds limit;
  } cases[] = {
      {nullptr, kDefaultFrameTimeLimit}, {"", kDefaultFrameTimeLimit},   {"2500", std::chrono::milliseconds(2500)},
      {"0", kDefaultFrameTimeLimit},     {"-5", kDefaultFrameTimeLimit}, {"5s", kDefaultFrameTimeLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value != nullptr) {
      ::setenv(kFrameTimeLimitEnvVar, c.value, 1);
    } else {
      ::unsetenv(kFrameTimeLimitEnvVar);
    }
    EXPECT_EQ(FrameTimeLimit(), c.limit);
  }
  ::unsetenv(kFrameTimeLimitEnvVar);
}

// Random requests built from the protocol's own pieces and random bytes: every
// request gets exactly one reply ("OK\n..." or "ERR\n...", events aside), the
// connection survives, and the service still answers afterwards.
TEST_F(ControlPipeTest, RandomRequestsEachGetOneReply) {
  start();
  ControlClient c;
  ASSERT_TRUE(c.connect(path));
  std::mt19937 rng(20261217);
  const std::vector<std::string> pieces = {
      "start",     "START",   "stop", "status", "ping",     "BOOTVPNSET", "BOOTVPNGET", "getlogs",
      "clearlogs", "wgstart", "\n",   "\r",     "=",        "CONFIG=",    "PORT=",      "OWNER=",
      "DNS=",      "SPLIT=",  "0",    "5",      "99999999", ",",          "\xd0\xbf",   std::string(1, '\0'),
      "\xff"};
  for (int i = 0; i < 400; ++i) {
    std::string msg;
    const int parts = static_cast<int>(rng() % 12);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 4 == 0) {
        msg.push_back(static_cast<char>(rng() % 256));
      } else {
        msg += pieces[rng() % pieces.size()];
      }
    }
    ASSERT_TRUE(c.send(msg));
    std::string reply;
    ASSERT_TRUE(c.reply(reply)) << "no reply to request " << i;
    EXPECT_TRUE(reply.starts_with("OK\n") || reply.starts_with("ERR\n")) << i;
  }
  EXPECT_EQ(c.request("ping"), "OK\n");
}

}  // namespace
}  // namespace ql::helper
