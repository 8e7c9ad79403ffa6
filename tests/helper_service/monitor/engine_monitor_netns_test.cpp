// The monitor's uplink watch on the kernel's real routing table: the system
// probe inside a network namespace the test creates, with two Ethernet-like
// uplinks and the engines' TUN adapter, and routes to the VPN server that the
// test moves while the monitor polls. Nothing of the machine's own network is
// seen or touched, and no packet is sent.
#include "platform/linux/netlink_uplink_probe.h"
#include "scripted_engines.h"
#include "tests/support/fresh_netns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <net/if.h>
#include <optional>
#include <sstream>
#include <string>

namespace ql::helper {
namespace {

using ql::test::InFreshNetns;
using testing::ScriptedClock;
using testing::ScriptedEngines;

constexpr const char* kServer = "203.0.113.9";

// Scripted engines whose uplink is what the kernel of this namespace says.
class KernelRoutedEngines : public ScriptedEngines {
 public:
  std::uint32_t ProbeUplink() override { return ProbeUplinkInterface(kServer, probe_, if_nametoindex("quilvpn-tun")); }

 private:
  NetlinkUplinkProbe probe_;
};

// Runs in the child, inside the fresh namespace: prints the interface
// indexes, then every log line of the monitor, one "key value" per line.
std::string WatchRouteMoves() {
  KernelRoutedEngines engines;
  ScriptedClock clock;
  clock.engines = &engines;
  clock.maxPolls = 14;
  const auto route = [](const char* dev) {
    return std::system((std::string("ip route replace ") + kServer + "/32 dev " + dev).c_str()) == 0;
  };
  bool scriptOk = true;
  clock.onPoll = [&](int poll) {
    switch (poll) {
      // Each phase lasts three polls, long enough to count as a move.
      case 2:
        scriptOk &= route("quilvpn-tun");
        break;  // into our own tunnel: not an uplink
      case 5:
        scriptOk &= route("lo");
        break;  // loopback: not an uplink
      case 8:
        scriptOk &= route("qlup1");
        break;  // a real move: seen at 8, 9, 10
    }
  };
  EngineMonitor(engines, 10808, clock, [](int) { return false; }).Run();
  std::ostringstream out;
  out << "up0 " << if_nametoindex("qlup0") << "\n";
  out << "up1 " << if_nametoindex("qlup1") << "\n";
  out << "script " << (scriptOk ? "ok" : "failed") << "\n";
  int n = 0;
  for (const auto& e : engines.Only("log ")) out << "log" << ++n << " " << e.substr(4) << "\n";
  out << "relaunches " << engines.Only("relaunch").size() << "\n";
  return out.str();
}

TEST(EngineMonitorOnKernelRoutes, ReconnectsOnlyWhenTheServerRouteMovesToAnotherUplink) {
  const std::string setup = std::string("ip link set lo up && ") +
                            "ip tuntap add mode tap name qlup0 && ip link set qlup0 up && "
                            "ip tuntap add mode tap name qlup1 && ip link set qlup1 up && "
                            "ip tuntap add mode tun name quilvpn-tun && ip link set quilvpn-tun up && "
                            "ip route add " +
                            kServer + "/32 dev qlup0";
  auto r = InFreshNetns(setup, &WatchRouteMoves);
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  auto& m = *r;
  ASSERT_EQ(m.count("setup"), 0u) << "ip could not build the test namespace";
  ASSERT_EQ(m["script"], "ok");
  ASSERT_NE(m["up0"], "0");
  ASSERT_NE(m["up1"], "0");
  EXPECT_EQ(m["log1"], "аплинк сменился (if " + m["up0"] + "→" + m["up1"] + ") → реконнект движков");
  EXPECT_EQ(m.count("log2"), 0u) << m["log2"];
  EXPECT_EQ(m["relaunches"], "1");
}

}  // namespace
}  // namespace ql::helper
