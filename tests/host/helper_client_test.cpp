/*
 * Runs a HelperClient against a FakeHelper on a Unix socket in a private folder and checks
 * replies, events, broken connections, time-outs and elevation. A test either connects with
 * ConnectHelperPipe and starts the reader itself, or leaves the connecting to IsHelperConnected or
 * EnsureHelper. Replies return to the thread that sent the command, while events go to a callback
 * that stores them under a mutex. The client sleeps through another callback of the fixture, which
 * lets a test change the service in the middle of a wait.
 */
#include "host/helper/helper_client.h"

#include "tests/host/fake_helper.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

using test::FakeHelper;
using test::RecordingLauncher;

// Holds what the client's callbacks write to. A test keeps its client in a local variable, so the
// client is gone before these members are.
class HelperClientTest : public ::testing::Test {
 protected:
  void SetUp() override { socketPath = home.tmp.file("runtime/helper.sock"); }

  // The path and the program are always replaced here; the other options stay as the test set
  // them.
  std::unique_ptr<HelperClient> makeClient(HelperClientOptions o = {}) {
    o.socketPath = socketPath;
    o.helperProgram = "/opt/quilvpn/quilvpn_helper";
    return std::make_unique<HelperClient>(
        o, launcher,
        [this](std::string w) {
          // An event can arrive while the test thread reads the list.
          std::lock_guard lock(mu);
          events.push_back(std::move(w));
        },
        [this](std::chrono::milliseconds d) {
          // Counted before the hook runs, so `onSleep` sees 1 during the first sleep. The hook
          // comes before the real sleep, which gives a service started there time to come up
          // before the next try. Long waits are cut to 20 ms to keep the tests short.
          ++sleeps;
          if (onSleep) onSleep();
          std::this_thread::sleep_for(std::min(d, std::chrono::milliseconds(20)));
          return true;
        });
  }

  // Starts `fake` and connects a client, reader running, whose reply wait
  // outlasts any test: only the connection's end or an interrupt can wake a
  // command it sends.
  void connectPatient(FakeHelper& fake, std::unique_ptr<HelperClient>& client) {
    fake.start();
    HelperClientOptions o;
    o.replyWait = std::chrono::minutes(5);
    client = makeClient(o);
    // An assertion can leave only a function that returns void, so the client goes out through a
    // reference. Callers wrap this in ASSERT_NO_FATAL_FAILURE, or they would go on with a client
    // that is not connected.
    ASSERT_TRUE(client->ConnectHelperPipe());
    client->StartHelperReader();
  }

  // A copy made under the lock, so it can be compared while the reader goes on.
  std::vector<std::string> eventList() {
    std::lock_guard lock(mu);
    return events;
  }

  test::PrivateHome home;
  std::string socketPath;
  // Accepts elevation unless a test says otherwise, and starts nothing itself.
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::mutex mu;
  std::vector<std::string> events;
  std::atomic<int> sleeps{0};
  std::function<void()> onSleep;
};

// A prefix counts only together with its line break: "ERR\n" is a failure with empty text, while a
// bare "ERR" is an ordinary successful reply. The prefix is cut off and the rest is passed on
// untouched, including "\r\n". An "EV\n" frame goes to the event callback and does not end the
// wait.
TEST_F(HelperClientTest, RepliesAreClassifiedByTheirPrefix) {
  // The request names the frames to answer with.
  struct Case {
    std::vector<std::string> frames;
    bool ok;
    std::string reply;
    std::vector<std::string> events;
  } cases[] = {
      {{""}, true, "", {}},
      {{"OK\n"}, true, "", {}},
      {{"OK"}, true, "OK", {}},
      {{"OK\nabc\n"}, true, "abc\n", {}},
      {{"ERR\n"}, false, "", {}},
      {{"ERR"}, true, "ERR", {}},
      {{"ERR\nport_busy\r\n"}, false, "port_busy\r\n", {}},
      {{"EV"}, true, "EV", {}},
      {{"EV\n", "OK\n"}, true, "", {""}},
      {{"EV\nconnecting", "EV\nconnected", "OK\nx"}, true, "x", {"connecting", "connected"}},
  };
  std::vector<std::string> next;
  // Captured by reference, so each case can change the answer. It is changed only between
  // commands, when the fake has no request to answer.
  FakeHelper fake(socketPath, [&next](const std::string&) { return next; });
  ASSERT_TRUE(fake.listening());
  fake.start();
  auto client = makeClient();
  ASSERT_TRUE(client->ConnectHelperPipe());
  client->StartHelperReader();
  for (const auto& c : cases) {
    next = c.frames;
    {
      std::lock_guard lock(mu);
      events.clear();
    }
    // A filled string shows that an empty reply really overwrites it.
    std::string reply = "untouched";
    EXPECT_EQ(client->SendHelperCommand("cmd", reply), c.ok) << c.frames.back();
    EXPECT_EQ(reply, c.reply) << c.frames.back();
    // Events are handed on before the reply is read.
    EXPECT_EQ(eventList(), c.events) << c.frames.back();
  }
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(HelperClientTest, FramesUpTo64MiBAreReadAndOneByteMoreBreaksTheConnection) {
  // The three bytes left out are for "OK\n", which makes the frame exactly 64 MiB, or 67108864
  // bytes. The "y" added later makes it one byte too long.
  const std::string big(64u * 1024u * 1024u - 3, 'x');
  bool tooBig = false;
  FakeHelper fake(socketPath, [&](const std::string&) -> std::vector<std::string> {
    return {tooBig ? "OK\n" + big + "y" : "OK\n" + big};
  });
  fake.start();
  auto client = makeClient();
  ASSERT_TRUE(client->ConnectHelperPipe());
  client->StartHelperReader();
  std::string reply;
  ASSERT_TRUE(client->SendHelperCommand("getlogs", reply));
  EXPECT_EQ(reply.size(), big.size());
  tooBig = true;
  reply = "untouched";
  EXPECT_FALSE(client->SendHelperCommand("getlogs", reply));
  EXPECT_EQ(reply, "untouched");
  EXPECT_FALSE(client->Connected());
  // Broken: later commands fail at once without writing.
  EXPECT_FALSE(client->SendHelperCommand("status", reply));
  // Two, not three: the "status" above never reached the service.
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(HelperClientTest, TheConnectionEndingWakesTheWaitingCommand) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{}; });
  std::unique_ptr<HelperClient> client;
  ASSERT_NO_FATAL_FAILURE(connectPatient(fake, client));
  // Waits for the request to be recorded before dropping the client, so the command has been sent
  // and has no answer yet when the connection ends.
  std::thread dropper([&] {
    ql::test::Eventually([&] { return !fake.requests().empty(); });
    fake.dropClient();
  });
  std::string reply;
  EXPECT_FALSE(client->SendHelperCommand("stop", reply));
  dropper.join();
  EXPECT_FALSE(client->Connected());
  // It was the end of the connection, not the time-out, that woke it.
  EXPECT_EQ(home.logText().find("no reply in time"), std::string::npos);
}

// The end of the connection must not overtake a reply that was sent before it.
TEST_F(HelperClientTest, AReplyQueuedBeforeTheEndIsStillTaken) {
  // The service answers and goes away at once.
  FakeHelper fake(socketPath, [](const std::string&) {
    return std::vector<std::string>{"OK\nlast words", FakeHelper::kClose};
  });
  fake.start();
  auto client = makeClient();
  ASSERT_TRUE(client->ConnectHelperPipe());
  client->StartHelperReader();
  std::string reply;
  EXPECT_TRUE(client->SendHelperCommand("stop", reply));
  EXPECT_EQ(reply, "last words");
  // The reader notices the end on its own, possibly after the reply was returned.
  ASSERT_TRUE(ql::test::Eventually([&] { return !client->Connected(); }));
  reply = "untouched";
  EXPECT_FALSE(client->SendHelperCommand("status", reply));
  EXPECT_EQ(reply, "untouched");
}

// Replies carry nothing that ties them to a request, so a reply that comes after its time-out
// would be taken as the answer to the next command. Closing the connection rules that out.
TEST_F(HelperClientTest, ATimedOutCommandDisconnectsSoItsLateReplyIsNeverTakenByTheNext) {
  std::atomic<bool> slow{true};
  FakeHelper fake(socketPath, [&](const std::string& req) -> std::vector<std::string> {
    // The ping is still answered, so the connection opens normally and only "status" runs into its
    // 300 ms limit.
    if (req == "status" && slow) return {};
    return {"OK\n" + req};
  });
  fake.start();
  HelperClientOptions o;
  o.replyWait = std::chrono::milliseconds(300);
  auto client = makeClient(o);
  ASSERT_TRUE(client->IsHelperConnected());
  std::string reply;
  EXPECT_FALSE(client->SendHelperCommand("status", reply));
  EXPECT_FALSE(client->Connected());
  EXPECT_NE(home.logText().find("SendHelperCommand: no reply in time, disconnecting"), std::string::npos);
  // The late reply goes to the closed connection; the next command
  // reconnects and gets its own answer.
  fake.push("OK\nlate");
  slow = false;
  ASSERT_TRUE(client->IsHelperConnected());
  ASSERT_TRUE(client->SendHelperCommand("getlogs", reply));
  // The fake echoes the request, which proves that this reply is not the late one.
  EXPECT_EQ(reply, "getlogs");
  EXPECT_EQ(fake.connections(), 2);
}

TEST_F(HelperClientTest, AHealthyConnectionIsCheckedWithOnePingAndABrokenOneIsReopened) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  auto client = makeClient();
  EXPECT_FALSE(client->Connected());
  ASSERT_TRUE(client->IsHelperConnected());  // opens and pings
  ASSERT_TRUE(client->IsHelperConnected());  // one ping, no reconnect
  EXPECT_EQ(fake.requests(), (std::vector<std::string>{"ping", "ping"}));
  EXPECT_EQ(fake.connections(), 1);
  fake.dropClient();
  // Without this wait the next check could start before the reader has seen the drop.
  ASSERT_TRUE(ql::test::Eventually([&] { return !client->Connected(); }));
  ASSERT_TRUE(client->IsHelperConnected());
  EXPECT_EQ(fake.connections(), 2);
  EXPECT_TRUE(launcher->launches.empty());
}

// Nothing listens on the socket, so EnsureHelper has to ask for elevation. The error text the
// launcher returns ends up in the log.
TEST_F(HelperClientTest, DeclinedElevationStopsAtOnce) {
  launcher->accept = false;
  auto client = makeClient();
  EXPECT_FALSE(client->EnsureHelper());
  EXPECT_EQ(launcher->launches, std::vector<std::string>{"/opt/quilvpn/quilvpn_helper install"});
  EXPECT_EQ(sleeps, 0);  // no polling after a refusal
  EXPECT_NE(home.logText().find("LaunchHelperElevated: ShellExecuteEx failed err=126"), std::string::npos);
}

TEST_F(HelperClientTest, AcceptedElevationPollsUntilTheServiceAnswers) {
  std::unique_ptr<FakeHelper> fake;
  // The "install" brings the service up a few polls later.
  onSleep = [&] {
    // Equality, not a minimum, so the service is made only once although the hook runs at every
    // sleep.
    if (sleeps == 3) {
      fake =
          std::make_unique<FakeHelper>(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
      fake->start();
    }
  };
  auto client = makeClient();
  EXPECT_TRUE(client->EnsureHelper());
  EXPECT_EQ(launcher->launches.size(), 1u);
  EXPECT_GE(sleeps, 3);
  ASSERT_TRUE(fake);
  // The polls before the service was there left no trace; a single ping confirms it.
  EXPECT_EQ(fake->requests(), std::vector<std::string>{"ping"});
  EXPECT_NE(home.logText().find("LaunchHelperElevated: install launched"), std::string::npos);
  client.reset();
}

// Elevation was accepted but no service appears, so the client sleeps once for each of the 5
// attempts and then reports failure.
TEST_F(HelperClientTest, AnElevatedServiceThatNeverAnswersGivesUpAfterThePolls) {
  HelperClientOptions o;
  o.pollAttempts = 5;
  o.pollInterval = std::chrono::milliseconds(1);
  auto client = makeClient(o);
  EXPECT_FALSE(client->EnsureHelper());
  EXPECT_EQ(sleeps, 5);
}

TEST_F(HelperClientTest, ABusyServiceIsWaitedForOnce) {
  // Backlog 0 with one client queued: the next connect finds it full.
  FakeHelper fake(
      socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; }, 0);
  // The fake is listening but not yet accepting, so this connection stays in its queue and fills
  // it.
  int blocker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // While the client waits, the service takes the other client, serves it
  // and lets it go.
  onSleep = [&] {
    // The first sleep shows that the client found the queue full and is waiting. Starting the fake
    // now empties the queue, and closing the blocker lets the fake move on to the client.
    if (sleeps == 1) {
      fake.start();
      ::close(blocker);
    }
  };
  auto client = makeClient();
  ASSERT_TRUE(client->ConnectHelperPipe());
  EXPECT_GE(sleeps, 1);
  client->StartHelperReader();
  std::string reply;
  EXPECT_TRUE(client->SendHelperCommand("ping", reply));
}

// The fake runs in the test process, so its account is the test's own. The trusted list holds only
// a different number, and the client has to refuse before it sends even a ping.
TEST_F(HelperClientTest, AServerRunningAsAnotherAccountIsNeverSentAnything) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
  fake.start();
  HelperClientOptions o;
  o.trustedServerUids = {::getuid() + 4242};
  auto client = makeClient(o);
  EXPECT_FALSE(client->ConnectHelperPipe());
  EXPECT_FALSE(client->IsHelperConnected());
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_NE(home.logText().find("ConnectHelperPipe: refused server uid=" + std::to_string(::getuid())),
            std::string::npos);
}

TEST_F(HelperClientTest, InterruptWakesAWaitingCommandAndRefusesNewConnections) {
  FakeHelper fake(socketPath, [](const std::string&) { return std::vector<std::string>{}; });
  std::unique_ptr<HelperClient> client;
  ASSERT_NO_FATAL_FAILURE(connectPatient(fake, client));
  std::thread waiter([&] {
    std::string reply;
    EXPECT_FALSE(client->SendHelperCommand("stop", reply));
  });
  // The request has arrived, so the command is in flight when the interrupt comes.
  ASSERT_TRUE(ql::test::Eventually([&] { return !fake.requests().empty(); }));
  client->Interrupt();
  waiter.join();
  // The fake still listens, so the refusal comes from the interrupted client itself.
  EXPECT_FALSE(client->ConnectHelperPipe());
  client->DisconnectHelper();
}

}  // namespace
}  // namespace ql::host
