/*
 * Runs the engine monitor against scripted engines and a scripted clock, and checks the order of
 * the state words, log lines and engine calls it makes. A test sets `clock.onPoll` to kill an
 * engine, stop the run or move the uplink at a chosen poll. Run then builds the monitor on both
 * scripts and returns when the monitor ends or the poll limit is reached, after which the test
 * reads the recorded events. Polls are 400 ms apart on that clock, so poll numbers convert
 * directly to times. The last two tests need no monitor: they check the uplink filter on a table
 * of routes and the SOCKS check on real loopback sockets.
 */
#include "helper_service/monitor/engine_monitor.h"

#include "scripted_engines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::helper {
namespace {

using ::testing::ElementsAre;
using testing::ScriptedClock;
using testing::ScriptedEngines;

// The expected lines carry the "log " prefix because the engines record log lines, state words and
// calls in one event list, and Only("log ") keeps the prefix.
const std::string kSingBoxExited = "log sing-box.exe exited unexpectedly";
const std::string kXrayExited = "log xray.exe exited unexpectedly";
const std::string kGiveUpLine = "log движок падает повторно — сдаёмся, нужен ручной старт";
std::string RestartLine(int n) { return "log движок умер — перезапуск " + std::to_string(n) + "/3"; }

class EngineMonitorTest : public ::testing::Test {
 protected:
  // Links the engines and the clock to each other. Tests that assign fresh objects inside a loop
  // must call this again, since the assignment wipes both links.
  void SetUp() override {
    clock.engines = &engines;
    engines.nowMs = [this] { return clock.ElapsedMs(); };
  }

  // Runs the monitor until it ends by itself or `maxPolls` polls have run.
  void Run(int maxPolls) {
    clock.maxPolls = maxPolls;
    // Stands in for the real SOCKS check: it records the port asked for and answers `socksUp`, so
    // no test of this fixture opens a socket.
    EngineMonitor monitor(engines, 10808, clock, [this](int port) {
      socksPorts.push_back(port);
      return socksUp;
    });
    monitor.Run();
  }

  std::vector<std::string> States() const {
    std::vector<std::string> out;
    for (const auto& [ms, word] : engines.states) out.push_back(word);
    return out;
  }

  ScriptedEngines engines;
  ScriptedClock clock;
  bool socksUp = false;
  std::vector<int> socksPorts;
};

TEST_F(EngineMonitorTest, SingBoxModeIsConnectedAtTheFirstPollPastTheDelay) {
  Run(6);
  // Polls at 400 ms (before the 700 ms mark) and 800 ms (after it).
  ASSERT_EQ(engines.states.size(), 1u);
  EXPECT_EQ(engines.states[0], std::make_pair(std::int64_t{800}, std::string("connected")));
  EXPECT_TRUE(socksPorts.empty()) << "sing-box mode needs no SOCKS check";
}

TEST_F(EngineMonitorTest, XrayModeStaysConnectingUntilTheSocksPortAccepts) {
  engines.UseXrayMode();
  // The delay has passed by poll 2, so from there only the SOCKS answer holds the state back. Poll
  // 10 at 400 ms each gives the 4000 ms expected below.
  clock.onPoll = [this](int poll) { socksUp = poll >= 10; };
  Run(30);
  ASSERT_EQ(engines.states.size(), 1u);
  EXPECT_EQ(engines.states[0], std::make_pair(std::int64_t{4000}, std::string("connected")));
  ASSERT_FALSE(socksPorts.empty());
  EXPECT_EQ(socksPorts.front(), 10808);
}

TEST_F(EngineMonitorTest, XrayModeWithNothingListeningNeverClaimsConnected) {
  engines.UseXrayMode();
  Run(200);
  EXPECT_TRUE(engines.states.empty());
  // The 200 allowed polls plus the one at which the clock ends the run. A monitor that ended by
  // itself would leave a lower count.
  EXPECT_EQ(clock.Polls(), 201) << "no time limit ends a run whose engines live";
}

TEST_F(EngineMonitorTest, FourthCrashGivesUpAndRestartCountSurvivesConnectAndReconnect) {
  engines.uplink = 5;
  // Each relaunch starts the 700 ms delay anew. The kill at poll 3 (1200 ms) makes 1900 ms the
  // earliest time for "connected", so it comes at poll 5 (2000 ms). The uplink move reconnects at
  // poll 10 but uses up no restart, so the kill at poll 14 is still number 3.
  clock.onPoll = [this](int poll) {
    switch (poll) {
      case 3:
        engines.KillSingBox();
        break;  // restart 1/3
      case 7:
        engines.KillSingBox();
        break;  // restart 2/3, after "connected" at poll 5
      case 8:
        engines.uplink = 9;
        break;  // seen at polls 8, 9, 10: reconnect
      case 14:
        engines.KillSingBox();
        break;  // restart 3/3
      case 18:
        engines.KillSingBox();
        break;  // give-up
    }
  };
  Run(100);
  EXPECT_EQ(clock.Polls(), 18) << "the monitor ends by itself after the give-up";
  EXPECT_THAT(engines.Only("log "), ElementsAre(kSingBoxExited, RestartLine(1), kSingBoxExited, RestartLine(2),
                                                "log аплинк сменился (if 5→9) → реконнект движков", kSingBoxExited,
                                                RestartLine(3), kSingBoxExited, kGiveUpLine));
  // connected at polls 2, 5, 9, 12 and 16; connecting at each restart and the reconnect
  EXPECT_THAT(States(), ElementsAre("connected", "connecting", "connected", "connecting", "connected", "connecting",
                                    "connected", "connecting", "connected", "error", "disconnected"));
  // "error" comes before the engines are killed and "disconnected" after it. The run is cleared
  // last, so it still counts as running while both words are announced.
  std::vector<std::string> tail(engines.events.end() - 4, engines.events.end());
  EXPECT_THAT(tail, ElementsAre("state error", "kill", "state disconnected", "clear-running"));
  EXPECT_FALSE(engines.running);
}

TEST_F(EngineMonitorTest, RestartAnnouncesConnectingBeforeTheKillAndReconnectAfterIt) {
  engines.uplink = 5;
  // The uplink moves at poll 5 and is seen at 5, 6 and 7, so the reconnect falls on poll 7 (2800
  // ms) and the last "connected" on poll 9, within the 12 polls allowed.
  clock.onPoll = [this](int poll) {
    if (poll == 3) engines.KillSingBox();
    if (poll == 5) engines.uplink = 6;
  };
  Run(12);
  EXPECT_THAT(engines.events,
              ElementsAre("state connected", kSingBoxExited, RestartLine(1), "state connecting", "kill-relaunch",
                          "wait-tun 15000", "relaunch",
                          // relaunched at 1200 ms: connected at the 2000 ms poll
                          "state connected", "log аплинк сменился (if 5→6) → реконнект движков", "kill-relaunch",
                          "state connecting", "wait-tun 15000", "relaunch", "state connected"));
}

TEST_F(EngineMonitorTest, BothEnginesDeadInOnePollMakeOneRestartBlamedOnXray) {
  engines.UseXrayMode();
  socksUp = true;
  clock.onPoll = [this](int poll) {
    if (poll == 3) {
      engines.KillXray();
      engines.KillSingBox();
    }
  };
  Run(5);
  // The xray check comes first and the restart replaces both engines, so the sing-box death gets
  // no line of its own and uses up no second restart.
  EXPECT_THAT(engines.Only("log "), ElementsAre(kXrayExited, RestartLine(1)));
  EXPECT_EQ(engines.Only("relaunch").size(), 1u);
}

TEST_F(EngineMonitorTest, EngineDeathDuringAStopEndsQuietly) {
  clock.onPoll = [this](int poll) {
    if (poll == 4) {
      // With the stop already requested, the death counts as part of it: no exit line, no restart
      // and no state word. The monitor only clears the run.
      engines.stopRequested = true;
      engines.KillSingBox();
    }
  };
  Run(50);
  EXPECT_EQ(clock.Polls(), 4);
  EXPECT_THAT(engines.events, ElementsAre("state connected", "clear-running"));
}

TEST_F(EngineMonitorTest, ADeadEngineIsNeverAnnouncedConnected) {
  // sing-box dies between the crash check and the connected check of the
  // poll that would announce it: the announcement waits, the next poll restarts.
  clock.onPoll = [this](int poll) {
    if (poll == 2) {
      // One queued answer: the crash check takes the false, and the connected check then sees the
      // real, dead engine. The restart comes at poll 3, and "connected" at poll 5.
      engines.singBoxDeadAnswers = {false};
      engines.KillSingBox();
    }
  };
  Run(6);
  EXPECT_THAT(States(), ElementsAre("connecting", "connected"));
  EXPECT_THAT(engines.Only("log "), ElementsAre(kSingBoxExited, RestartLine(1)));
}

TEST_F(EngineMonitorTest, StoppedRunEndsAtTheNextPollWithoutTouchingTheEngines) {
  clock.onPoll = [this](int poll) {
    if (poll == 3) engines.running = false;
  };
  Run(50);
  EXPECT_EQ(clock.Polls(), 3);
  // There is no "clear-running" here, unlike a death during a stop, because the run was already
  // cleared by someone else.
  EXPECT_THAT(engines.events, ElementsAre("state connected"));
}

TEST_F(EngineMonitorTest, StopDuringARestartLetsTheRelaunchFinishThenEnds) {
  // A stop clears the run while the monitor waits for the old TUN adapter:
  // the relaunch completes (the stop kills it afterwards) and the monitor
  // ends without another state word.
  clock.onPoll = [this](int poll) {
    if (poll == 3) engines.KillSingBox();
  };
  engines.onWaitTun = [this] { engines.running = false; };
  Run(50);
  // Still 3: the monitor notices the cleared run right after the relaunch, without waiting for
  // another poll.
  EXPECT_EQ(clock.Polls(), 3);
  EXPECT_THAT(engines.events, ElementsAre("state connected", kSingBoxExited, RestartLine(1), "state connecting",
                                          "kill-relaunch", "wait-tun 15000", "relaunch"));
}

// A relaunch that fails is not tried again, even with restarts left. Both paths end in the same
// four closing events and differ only in the log line before them.
TEST_F(EngineMonitorTest, FailedRelaunchGivesUpAfterItsLogLine) {
  struct Case {
    const char* name;
    bool viaUplink;
    std::string line;
  };
  const Case cases[] = {
      {"crash restart", false, "log перезапуск движка не удался: sing-box CreateProcess failed"},
      {"uplink reconnect", true, "log реконнект после смены сети: launch failed: sing-box CreateProcess failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects drop the events, the stopped run and the clock time of the case before.
    engines = ScriptedEngines{};
    clock = ScriptedClock{};
    SetUp();
    engines.uplink = 5;
    engines.relaunchErrors = {"sing-box CreateProcess failed"};
    clock.onPoll = [this, &c](int poll) {
      if (poll == 3) {
        if (c.viaUplink)
          engines.uplink = 8;
        else
          engines.KillSingBox();
      }
    };
    Run(100);
    // Fatal on purpose: with fewer than five events, end() - 5 below would point before the start
    // of the list.
    ASSERT_GE(engines.events.size(), 5u);
    std::vector<std::string> tail(engines.events.end() - 5, engines.events.end());
    EXPECT_THAT(tail, ElementsAre(c.line, "state error", "kill", "state disconnected", "clear-running"));
    EXPECT_FALSE(engines.running);
  }
}

// The count belongs to one interface, not to "differs from the baseline". With {7, 7, 8, 8} the 8
// starts again at one and reaches only two, so nothing happens. No route or the old interface also
// resets it, which is why {7, 7, 0, 7, 7} stays quiet despite four sightings of 7.
TEST_F(EngineMonitorTest, UplinkReconnectNeedsTheSameNewInterfaceOnThreePollsInARow) {
  struct Case {
    const char* name;
    std::uint32_t baseline;
    std::vector<std::uint32_t> perPoll;  // the uplink seen from poll 1 on
    std::vector<std::string> reconnects;
  };
  const std::string to7 = "log аплинк сменился (if 5→7) → реконнект движков";
  const Case cases[] = {
      {"same new interface three times", 5, {7, 7, 7}, {to7}},
      {"alternating new interfaces", 5, {7, 8, 7, 8, 7, 8, 7, 8}, {}},
      {"interrupted by no route", 5, {7, 7, 0, 7, 7}, {}},
      {"interrupted by the old interface", 5, {7, 7, 5, 7, 7}, {}},
      {"two seen, then a third one", 5, {7, 7, 8, 8}, {}},
      {"new interface becomes the baseline", 5, {7, 7, 7, 7, 7, 7, 7}, {to7}},
      {"and moving back reconnects again",
       5,
       {7, 7, 7, 5, 5, 5},
       {to7, "log аплинк сменился (if 7→5) → реконнект движков"}},
      {"no uplink at the start keeps the watch off", 0, {7, 7, 7, 7, 7, 7}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engines = ScriptedEngines{};
    clock = ScriptedClock{};
    SetUp();
    // Set before Run because the monitor takes its baseline ahead of the first poll. A baseline of
    // 0 leaves it nothing to compare with.
    engines.uplink = c.baseline;
    clock.onPoll = [this, &c](int poll) {
      if (poll <= static_cast<int>(c.perPoll.size())) engines.uplink = c.perPoll[poll - 1];
    };
    // Exactly as many polls as the list has entries. One more would see the last value again and
    // could turn two sightings into three.
    Run(static_cast<int>(c.perPoll.size()));
    EXPECT_EQ(engines.Only("log "), c.reconnects);
    EXPECT_EQ(engines.Only("relaunch").size(), c.reconnects.size());
  }
}

// Answers from two tables. An address without a route and an interface without a type both give
// nullopt, but the filter treats them differently: the first means no uplink, the second still
// counts as one.
class MapUplinkProbe : public UplinkProbe {
 public:
  std::map<std::uint32_t, std::uint32_t> routes;  // address (network order) -> interface
  std::map<std::uint32_t, std::uint32_t> types;   // interface -> IANA type
  std::optional<std::uint32_t> BestInterface(std::uint32_t ipv4) override {
    auto it = routes.find(ipv4);
    if (it == routes.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint32_t> InterfaceType(std::uint32_t ifIndex) override {
    auto it = types.find(ifIndex);
    if (it == types.end()) return std::nullopt;
    return it->second;
  }
};

// The result stays in network byte order, as the probe receives it, so it can serve directly as a
// key of `routes`.
std::uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

TEST(ProbeUplinkInterface, FollowsOnlyRealUplinks) {
  MapUplinkProbe probe;
  probe.routes = {{Ip("203.0.113.1"), 3}, {Ip("203.0.113.2"), 4}, {Ip("203.0.113.3"), 5}, {Ip("203.0.113.4"), 6},
                  {Ip("203.0.113.5"), 7}, {Ip("203.0.113.6"), 8}, {Ip("203.0.113.7"), 9}};
  probe.types = {{3, iftype::kEthernet},    {4, iftype::kSoftwareLoopback},
                 {5, iftype::kPropVirtual}, {6, iftype::kTunnel},
                 {7, iftype::kWifi},        {9, iftype::kPpp}};  // interface 8 has no readable type
  struct Case {
    std::string address;
    std::uint32_t tunIndex;
    std::uint32_t expected;
  };
  // An expected 0 means no usable uplink. The first four rows fail on the text alone, since only a
  // bare IPv4 address is accepted: no host name, no port suffix, no IPv6. A `tunIndex` of 0 means
  // there is no TUN adapter to exclude.
  const Case cases[] = {
      {"", 0, 0},
      {"vpn.example.org", 0, 0},
      {"203.0.113.1:443", 0, 0},
      {"2001:db8::1", 0, 0},
      {"198.51.100.7", 0, 0},  // no route
      {"203.0.113.1", 0, 3},
      {"203.0.113.1", 3, 0},   // through the engines' own TUN adapter
      {"203.0.113.1", 11, 3},  // a TUN adapter elsewhere changes nothing
      {"203.0.113.2", 0, 0},   // loopback
      {"203.0.113.3", 0, 0},   // virtual
      {"203.0.113.4", 0, 0},   // tunnel
      {"203.0.113.5", 0, 7},   // Wi-Fi
      {"203.0.113.6", 0, 8},   // type unreadable: still an uplink
      {"203.0.113.7", 0, 9},   // PPP
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProbeUplinkInterface(c.address, probe, c.tunIndex), c.expected) << c.address << " tun=" << c.tunIndex;
}

// A socket on an ephemeral loopback port, listening or only bound (then
// connects are refused and no other program can take the port meanwhile).
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(bool listening = true) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With `listening` false the listen call is skipped and the port is still read back. If a call
    // fails, `port` stays 0, which the test checks before connecting.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(fd, 4) != 0)) return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

TEST(SocksPortAccepts, TellsAListeningPortFromAClosedOne) {
  // Stays bound until the test ends, so the refusal checked below cannot be spoiled by another
  // program that starts listening on this port.
  Listener closed(false);
  Listener live;
  ASSERT_NE(live.port, 0);
  ASSERT_NE(closed.port, 0);
  EXPECT_TRUE(SocksPortAccepts(live.port));
  EXPECT_FALSE(SocksPortAccepts(closed.port));
  EXPECT_FALSE(SocksPortAccepts(0));
  // Above 65535, so it has to be refused as a number. Cut to 16 bits it would become 4464, and the
  // answer would depend on whatever listens there.
  EXPECT_FALSE(SocksPortAccepts(70000));
}

}  // namespace
}  // namespace ql::helper
