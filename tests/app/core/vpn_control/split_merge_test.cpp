/*
 * Checks how per-app routing rules are folded into the split tunnel setting to give the one
 * request sent for a start. Each row of the table gives a setting, a list of rules and whether the
 * home LAN is routed, and names the expected mode and packages. The function is called directly
 * with plain values, so no container or host is needed and the rows do not affect each other.
 */
#include "app/core/vpn_control/split_merge.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// Only a server rule gets a server id; the other targets leave that field at its default.
AppRouteRule rule(std::string package, RouteTarget target) {
  AppRouteRule r;
  r.packageName = std::move(package);
  r.target = target;
  if (target == RouteTarget::server) r.serverId = "s1";
  return r;
}

struct MergeCase {
  const char* name;
  SplitTunnelConfig config;
  std::vector<AppRouteRule> rules;
  bool homeLan;
  SplitRequest expected;
};

// A default configuration counts as switched off, which the rows named "off" depend on.
const SplitTunnelConfig kOff{};
SplitTunnelConfig exclude(std::vector<std::string> apps) { return {true, SplitTunnelMode::exclude, std::move(apps)}; }
SplitTunnelConfig include(std::vector<std::string> apps) { return {true, SplitTunnelMode::include, std::move(apps)}; }

// The two home-network clients. When both are added to an include list, they come in this order.
constexpr const char* kSsh = "ru.quilchat.quilssh";
constexpr const char* kQuillon = "ru.quilchat.quillon";

TEST(SplitMerge, Table) {
  using RT = RouteTarget;
  // Worked through for the first exclude row: a, a, b collapses to a, b; the direct rule adds c, b
  // is already there and the blocked x is left out, giving a, b, c. A list that ends up empty
  // turns the mode into none. With the home LAN routed, include gains both clients even when its
  // own list has emptied, whereas exclude loses them, so a list holding only one of them also ends
  // as none.
  const std::vector<MergeCase> cases{
      {"nothing configured", kOff, {}, false, {"none", {}}},
      {"off: direct rules leave the tunnel, first rule fixes the order",
       kOff,
       {rule("b.exe", RT::direct), rule("a.exe", RT::direct), rule("b.exe", RT::direct)},
       false,
       {"exclude", {"b.exe", "a.exe"}}},
      {"off: a block rule does not open a path around the tunnel",
       kOff,
       {rule("x.exe", RT::block)},
       false,
       {"none", {}}},
      {"off: server and default rules stay out of the request",
       kOff,
       {rule("s.exe", RT::server), rule("d.exe", RT::useDefault)},
       false,
       {"none", {}}},
      {"exclude: configured apps collapsed, direct apps appended, block apps not added",
       exclude({"a.exe", "a.exe", "b.exe"}),
       {rule("c.exe", RT::direct), rule("b.exe", RT::direct), rule("x.exe", RT::block)},
       false,
       {"exclude", {"a.exe", "b.exe", "c.exe"}}},
      {"include: direct apps dropped",
       include({"a.exe", "x.exe", "a.exe"}),
       {rule("x.exe", RT::direct)},
       false,
       {"include", {"a.exe"}}},
      {"include: a blocked app stays inside the tunnel",
       include({"y.exe"}),
       {rule("y.exe", RT::block)},
       false,
       {"include", {"y.exe"}}},
      {"include: nothing left", include({"x.exe"}), {rule("x.exe", RT::direct)}, false, {"none", {}}},
      {"include: nothing left but the home LAN adds its clients",
       include({"x.exe"}),
       {rule("x.exe", RT::direct)},
       true,
       {"include", {kSsh, kQuillon}}},
      {"include: home clients not repeated",
       include({kQuillon, "a.exe"}),
       {},
       true,
       {"include", {kQuillon, "a.exe", kSsh}}},
      {"exclude: home clients taken out while the home LAN is routed",
       exclude({kSsh, "a.exe"}),
       {rule(kQuillon, RT::direct)},
       true,
       {"exclude", {"a.exe"}}},
      {"off: a direct home client is not excluded while the home LAN is routed",
       kOff,
       {rule(kQuillon, RT::direct)},
       true,
       {"none", {}}},
      {"off: a direct home client is excluded without a home LAN",
       kOff,
       {rule(kQuillon, RT::direct)},
       false,
       {"exclude", {kQuillon}}},
      {"exclude: empty list", exclude({}), {}, false, {"none", {}}},
      {"enabled but empty with a home LAN: exclude stays empty", exclude({kSsh}), {}, true, {"none", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SplitRequest got = mergeRoutingIntoSplit(c.config, c.rules, c.homeLan);
    EXPECT_EQ(got.mode, c.expected.mode);
    // Order counts as well as content: configured names come first, then the added ones.
    EXPECT_EQ(got.packages, c.expected.packages);
  }
}

}  // namespace
}  // namespace ql
