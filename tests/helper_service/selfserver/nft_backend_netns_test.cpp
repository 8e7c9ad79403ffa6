// The nftables firewall and NAT backends against the real nft, each run
// inside a network namespace the test creates (nftables rule sets and IPv4
// forwarding belong to the namespace), so the machine's own firewall is
// never touched.
#include "helper_service/selfserver/firewall_backend.h"
#include "helper_service/selfserver/self_server_process.h"
#include "helper_service/selfserver/wg_server_process.h"
#include "tests/helper_service/selfserver/selfserver_test_util.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ql::helper {
namespace {

using namespace test;

constexpr const char* kTcpRule = R"(tcp dport 4443 accept comment "Quillon Link Server")";
constexpr const char* kUdpRule = R"(udp dport 51820 accept comment "Quillon Link WireGuard")";
constexpr const char* kMasquerade =
    R"(ip saddr 10.66.0.0/24 ip daddr != 10.66.0.0/24 masquerade comment "QuillonLinkWg")";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

std::string OneLine(std::string text) {
  for (auto& c : text) c = c == '\n' ? ' ' : c;
  return text;
}

std::string ReadForwarding() {
  std::string v = readFile("/proc/sys/net/ipv4/ip_forward");
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

class NftNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NftTool().Available())
      GTEST_SKIP() << "nft (package nftables) is not installed: the nftables backend is not tried";
  }
  // Runs `body` in a fresh namespace with its loopback up; skips where no
  // namespace can be made.
  std::map<std::string, std::string> InNamespace(const std::function<std::string()>& body) {
    auto result = ql::test::InFreshNetns("ip link set lo up", body);
    if (!result) {
      skipped = true;
      return {};
    }
    return *result;
  }
  bool skipped = false;
};

TEST_F(NftNetnsTest, RulesAndNatAppearInTheProgramsTableAndGoAgain) {
  const auto r = InNamespace([] {
    std::ostringstream out;
    auto nft = std::make_shared<NftTool>();
    NftFirewallBackend firewall(nft);
    NftNatBackend nat(nft);
    auto ruleset = [&] { return OneLine(nft->Run({"list", "ruleset"}).output); };
    const auto prefix = *parseIpv4Prefix("10.66.0.0/24");

    out << "add_tcp " << OneLine(firewall.AddInboundRule("Quillon Link Server", Transport::kTcp, 4443)) << "\n";
    out << "add_udp " << OneLine(firewall.AddInboundRule("Quillon Link WireGuard", Transport::kUdp, 51820)) << "\n";
    // A rule of the same name in someone else's table is not ours to delete.
    nft->Run({R"(add table inet other; add chain inet other input { type filter hook input priority 10; }; )"
              R"(add rule inet other input tcp dport 9 accept comment "Quillon Link Server")"});
    out << "after_add " << ruleset() << "\n";
    out << "foreign_before " << nat.FindForeignNat(prefix) << "\n";
    out << "create " << OneLine(nat.CreateNat("QuillonLinkWg", *parseIpv4Prefix("10.66.0.5/24"))) << "\n";
    out << "forward_on " << ReadForwarding() << "\n";
    out << "after_nat " << ruleset() << "\n";
    out << "own_not_foreign " << nat.FindForeignNat(prefix) << "\n";
    nft->Run(
        {"add table ip nat; add chain ip nat POSTROUTING { type nat hook postrouting priority 100; }; "
         "add rule ip nat POSTROUTING ip saddr 10.77.0.0/24 masquerade"});
    out << "other_prefix_not_foreign " << nat.FindForeignNat(prefix) << "\n";
    nft->Run({"add rule ip nat POSTROUTING oifname \"eth9\" ip saddr 10.66.0.0/24 masquerade"});
    out << "foreign " << nat.FindForeignNat(prefix) << "\n";
    out << "remove " << OneLine(nat.RemoveNat("QuillonLinkWg")) << "\n";
    out << "forward_after " << ReadForwarding() << "\n";
    out << "delete_tcp " << OneLine(firewall.DeleteRule("Quillon Link Server")) << "\n";
    out << "delete_udp " << OneLine(firewall.DeleteRule("Quillon Link WireGuard")) << "\n";
    out << "after_delete " << ruleset() << "\n";
    return out.str();
  });
  if (skipped) GTEST_SKIP() << "no network namespace can be made here (needs root)";
  ASSERT_FALSE(r.contains("setup")) << "ip link set lo up failed in the namespace";
  EXPECT_EQ(r.at("add_tcp"), "");
  EXPECT_EQ(r.at("add_udp"), "");
  const std::string& added = r.at("after_add");
  EXPECT_EQ(Count(added, "table inet quilvpn"), 1u) << added;
  EXPECT_EQ(Count(added, kTcpRule), 1u) << added;
  EXPECT_EQ(Count(added, kUdpRule), 1u) << added;
  EXPECT_EQ(r.at("foreign_before"), "");
  EXPECT_EQ(r.at("create"), "");
  EXPECT_EQ(r.at("forward_on"), "1");
  EXPECT_EQ(Count(r.at("after_nat"), kMasquerade), 1u) << r.at("after_nat");
  EXPECT_EQ(r.at("own_not_foreign"), "");
  EXPECT_EQ(r.at("other_prefix_not_foreign"), "");
  EXPECT_EQ(r.at("foreign"), "ip nat POSTROUTING");
  EXPECT_EQ(r.at("remove"), "");
  EXPECT_EQ(r.at("forward_after"), "0") << "forwarding goes back to how it was found";
  const std::string& after = r.at("after_delete");
  EXPECT_EQ(Count(after, kTcpRule), 0u) << after;
  EXPECT_EQ(Count(after, kUdpRule), 0u) << after;
  EXPECT_EQ(Count(after, "masquerade comment \"QuillonLinkWg\""), 0u) << after;
  EXPECT_EQ(Count(after, R"(tcp dport 9 accept comment "Quillon Link Server")"), 1u) << after;
}

// The two servers with their default backends: what they leave in the
// namespace's rule set while they run, after a service stop and after an
// explicit stop.
TEST_F(NftNetnsTest, ServersUseNftablesByDefault) {
  TempDir tmp;
  const fs::path engines = fs::path(tmp.path()) / "engines";
  ql::test::InstallFakeEngines(engines);
  const std::string data = tmp.file("data");
  const auto r = InNamespace([&] {
    std::ostringstream out;
    NftTool nft;
    auto ruleset = [&] { return OneLine(nft.Run({"list", "ruleset"}).output); };
    SelfServerOptions options;
    const int tcpPort = 4443, udpPort = 51820;  // a namespace of our own: no one else holds them
    {
      SelfServerProcess vless(engines.string(), data, options);
      WgServerProcess wg(engines.string(), data, options);
      out << "vless_start " << vless.SelfServerStart(XrayServerConfig(tcpPort), tcpPort) << "\n";
      out << "wg_start " << wg.WgServerStart(WgServerConfig(udpPort), udpPort, "", "10.66.0.0/24", true) << "\n";
      out << "running " << ruleset() << "\n";
      out << "forward_running " << ReadForwarding() << "\n";
      vless.SelfServerStop(true);
      wg.WgServerStop(true);
      out << "service_stop " << ruleset() << "\n";
      out << "vless_again " << vless.SelfServerStart(XrayServerConfig(tcpPort), tcpPort) << "\n";
      out << "wg_again " << wg.WgServerStart(WgServerConfig(udpPort), udpPort, "", "10.66.0.0/24", true) << "\n";
      vless.SelfServerStop(false);
      wg.WgServerStop(false);
      out << "explicit_stop " << ruleset() << "\n";
      out << "forward_stopped " << ReadForwarding() << "\n";
    }
    return out.str();
  });
  if (skipped) GTEST_SKIP() << "no network namespace can be made here (needs root)";
  ASSERT_FALSE(r.contains("setup")) << "ip link set lo up failed in the namespace";
  EXPECT_EQ(r.at("vless_start"), "");
  EXPECT_EQ(r.at("wg_start"), "");
  EXPECT_EQ(Count(r.at("running"), kTcpRule), 1u) << r.at("running");
  EXPECT_EQ(Count(r.at("running"), kUdpRule), 1u) << r.at("running");
  EXPECT_EQ(Count(r.at("running"), kMasquerade), 1u) << r.at("running");
  EXPECT_EQ(r.at("forward_running"), "1");
  // The service stop keeps the rules (the servers are still wanted) but not the NAT.
  EXPECT_EQ(Count(r.at("service_stop"), kTcpRule), 1u) << r.at("service_stop");
  EXPECT_EQ(Count(r.at("service_stop"), kUdpRule), 1u) << r.at("service_stop");
  EXPECT_EQ(Count(r.at("service_stop"), kMasquerade), 0u) << r.at("service_stop");
  EXPECT_EQ(r.at("vless_again"), "");
  EXPECT_EQ(r.at("wg_again"), "");
  EXPECT_EQ(Count(r.at("explicit_stop"), "comment \"Quillon Link"), 0u) << r.at("explicit_stop");
  EXPECT_EQ(Count(r.at("explicit_stop"), "masquerade"), 0u) << r.at("explicit_stop");
  EXPECT_EQ(r.at("forward_stopped"), "0");
  EXPECT_TRUE(NoEnginesWithin(engines, 10s));
}

}  // namespace
}  // namespace ql::helper
