// LAN discovery: the targets built from this device's own /24 networks and
// the known ports, and the search over them with a scripted probe. Real
// probes against file servers on 127.0.0.x are in controller_sync_test.cpp.
#include "app/core/sync/lan_peer_discovery.h"

#include "tests/support/coro_wait.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ql {
namespace {

TEST(LanPeerDiscoveryTest, TargetsByPortThenNetworkThenHost) {
  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::vector<int> ports;
    std::size_t count;
    std::vector<std::string> first;  // the first targets, in order
    std::string last;
  };
  const std::vector<Row> rows{
      {"own host skipped, two ports",
       {"192.168.1.20"},
       {8080, 8081},
       506,
       {"192.168.1.1:8080", "192.168.1.2:8080"},
       "192.168.1.254:8081"},
      {"two networks, four ports: cut at 900",
       {"192.168.1.20", " 10.0.0.5 "},
       {8080, 8081, 8082, 8083},
       900,
       {"192.168.1.1:8080"},
       "10.0.0.142:8081"},
      {"bad ports and a repeat skipped",
       {"192.168.1.20"},
       {0, 70000, 8080, 8080},
       253,
       {"192.168.1.1:8080"},
       "192.168.1.254:8080"},
      {"bad hosts skipped", {"host.local", "1.2.3", "10.0.0.x", "fe80::1"}, {8080}, 0, {}, ""},
      {"two own hosts of one network", {"127.0.0.1", "127.0.0.7"}, {9000}, 252, {"127.0.0.2:9000"}, "127.0.0.254:9000"},
  };
  for (const Row& r : rows) {
    const auto targets = LanPeerDiscovery::targetsFor(r.hosts, r.ports);
    EXPECT_EQ(targets.size(), r.count) << r.name;
    for (std::size_t i = 0; i < r.first.size() && i < targets.size(); ++i) EXPECT_EQ(targets[i], r.first[i]) << r.name;
    if (!targets.empty()) EXPECT_EQ(targets.back(), r.last) << r.name;
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "192.168.1.20:8080"), 0) << r.name;
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "127.0.0.7:9000"), 0) << r.name;
  }
  // The second network's hosts of the first port come before the second port.
  const auto two = LanPeerDiscovery::targetsFor({"192.168.1.20", "10.0.0.5"}, {8080, 8081, 8082, 8083});
  EXPECT_EQ(two[253], "10.0.0.1:8080");
  EXPECT_EQ(two[506], "192.168.1.1:8081");
}

struct Script {
  std::map<std::string, std::string> answers;  // target -> passport
  std::vector<std::string> asked;
  int running = 0;
  int mostAtOnce = 0;
};

QCoro::Task<std::optional<std::string>> scriptedProbe(std::shared_ptr<Script> script, std::string target) {
  script->asked.push_back(target);
  script->mostAtOnce = std::max(script->mostAtOnce, ++script->running);
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  --script->running;
  if (target == "10.0.0.13:8080") throw std::runtime_error("probe failed");
  const auto it = script->answers.find(target);
  if (it == script->answers.end()) co_return std::nullopt;
  co_return it->second;
}

LanPeerDiscovery::Probe probeOf(std::shared_ptr<Script> script) {
  return [script](std::string target) { return scriptedProbe(script, std::move(target)); };
}

TEST(LanPeerDiscoveryTest, FindsWantedPassportsOnce) {
  const auto targets = LanPeerDiscovery::targetsFor({"10.0.0.200"}, {8080});
  auto script = std::make_shared<Script>();
  script->answers = {{"10.0.0.20:8080", "acc/d2"},
                     {"10.0.0.21:8080", "acc/d9"},    // not missed
                     {"10.0.0.30:8080", "other/d3"},  // another account
                     {"10.0.0.40:8080", "acc/d2"},    // answers later with the same passport
                     {"10.0.0.90:8080", "acc/d3"}};
  LanPeerDiscovery discovery(probeOf(script));
  const auto found = test::waitFor(discovery.find(targets, {"acc/d2", "acc/d3"}));
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"acc/d2", "10.0.0.20:8080"}, {"acc/d3", "10.0.0.90:8080"}}));
  EXPECT_LE(script->mostAtOnce, LanPeerDiscovery::kConcurrency);
  EXPECT_GT(script->mostAtOnce, 1);
  // Stops once everything wanted answered: far fewer than all 253 targets,
  // and none twice.
  EXPECT_LT(script->asked.size(), 90u + LanPeerDiscovery::kConcurrency);
  auto sorted = script->asked;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(LanPeerDiscoveryTest, NothingWantedOrNothingToAskProbesNothing) {
  auto script = std::make_shared<Script>();
  LanPeerDiscovery discovery(probeOf(script));
  EXPECT_TRUE(test::waitFor(discovery.find({"10.0.0.1:8080"}, {})).empty());
  EXPECT_TRUE(test::waitFor(discovery.find({}, {"acc/d2"})).empty());
  EXPECT_TRUE(script->asked.empty());
  // A missing peer: every target once, then nothing.
  const auto found = test::waitFor(discovery.find(LanPeerDiscovery::targetsFor({"10.0.0.200"}, {8080}), {"acc/d7"}));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(script->asked.size(), 253u);
}

}  // namespace
}  // namespace ql
