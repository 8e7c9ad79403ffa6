// The built quilvpn_helper in console mode, run inside a network namespace
// the test creates, with the fake engines and its real (nftables) firewall
// and NAT: what the commands over the socket leave in the namespace's rule
// set across a service stop, the recovery at the next start and the
// explicit stops.
#include "helper_service/selfserver/firewall_backend.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/helper_service/selfserver/selfserver_test_util.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/support/eventually.h"
#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sstream>

namespace ql::helper {
namespace {

using namespace test;
using ql::test::Eventually;

std::string Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos ? "yes" : "no";
}

TEST(HelperConsoleNetnsTest, ServersKeepTheirRulesAcrossAServiceRestartAndLoseThemOnStop) {
  if (!NftTool().Available())
    GTEST_SKIP() << "nft (package nftables) is not installed: the nftables backend is not tried";
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path engines = fs::path(tmp.path()) / "engines";
  ql::test::InstallFakeEngines(engines);
  const std::map<std::string, std::string> env = {{"QUILVPN_HELPER_SOCKET", tmp.file("helper.sock")},
                                                  {"QUILVPN_DATA_DIR", tmp.file("data")},
                                                  {"QUILVPN_ENGINE_DIR", engines.string()}};
  const std::string tcpRule = R"(tcp dport 4443 accept comment "Quillon Link Server")";
  const std::string udpRule = R"(udp dport 51820 accept comment "Quillon Link WireGuard")";
  const std::string masquerade = R"(ip saddr 10.66.0.0/24 ip daddr != 10.66.0.0/24 masquerade comment "QuillonLinkWg")";

  const auto r = ql::test::InFreshNetns("ip link set lo up", [&] {
    std::ostringstream out;
    NftTool nft;
    auto ruleset = [&] { return nft.Run({"list", "ruleset"}).output; };
    {
      HelperProcess helper;
      ControlClient client;
      if (!helper.start({"console"}, env, tmp.file("run1.txt")) ||
          !client.connectWhenReady(env.at("QUILVPN_HELPER_SOCKET")))
        return std::string("run1 failed\n");
      out << "srvstart " << Has(client.request(Request("srvstart\nPORT=4443\n", XrayServerConfig(4443))), "OK\n")
          << "\n";
      out << "wgstart "
          << Has(client.request(Request("wgstart\nPORT=51820\nWGNET=10.66.0.0/24\n", WgServerConfig(51820))), "OK\n")
          << "\n";
      const std::string running = ruleset();
      out << "running_tcp " << Has(running, tcpRule) << "\nrunning_udp " << Has(running, udpRule) << "\nrunning_nat "
          << Has(running, masquerade) << "\n";
      client.close();
      helper.signal(SIGTERM);
      out << "exit1 " << helper.waitForExit() << "\n";
    }
    const std::string stopped = ruleset();
    out << "stopped_tcp " << Has(stopped, tcpRule) << "\nstopped_udp " << Has(stopped, udpRule) << "\nstopped_nat "
        << Has(stopped, masquerade) << "\n";
    {
      HelperProcess helper;
      ControlClient client;
      if (!helper.start({"console"}, env, tmp.file("run2.txt")) ||
          !client.connectWhenReady(env.at("QUILVPN_HELPER_SOCKET")))
        return out.str() + "run2 failed\n";
      out << "recovered_vless " << Eventually([&] { return client.request("srvstatus") == "OK\nrunning"; }) << "\n";
      out << "recovered_wg " << Eventually([&] { return client.request("wgstatus") == "OK\nrunning"; }) << "\n";
      out << "recovered_nat " << Has(ruleset(), masquerade) << "\n";
      out << "srvstop " << Has(client.request("srvstop"), "OK\n") << "\n";
      out << "wgstop " << Has(client.request("wgstop"), "OK\n") << "\n";
      const std::string after = ruleset();
      out << "after_tcp " << Has(after, tcpRule) << "\nafter_udp " << Has(after, udpRule) << "\nafter_nat "
          << Has(after, masquerade) << "\n";
      client.close();
      helper.signal(SIGTERM);
      out << "exit2 " << helper.waitForExit() << "\n";
    }
    return out.str();
  });
  if (!r) GTEST_SKIP() << "no network namespace can be made here (needs root)";
  ASSERT_FALSE(r->contains("setup")) << "ip link set lo up failed in the namespace";
  ASSERT_FALSE(r->contains("run1")) << readFile(tmp.file("run1.txt"));
  ASSERT_FALSE(r->contains("run2")) << readFile(tmp.file("run2.txt"));
  const std::map<std::string, std::string> expected = {
      {"srvstart", "yes"},      {"wgstart", "yes"},     {"running_tcp", "yes"},
      {"running_udp", "yes"},   {"running_nat", "yes"}, {"exit1", "0"},
      {"stopped_tcp", "yes"},   {"stopped_udp", "yes"}, {"stopped_nat", "no"},
      {"recovered_vless", "1"}, {"recovered_wg", "1"},  {"recovered_nat", "yes"},
      {"srvstop", "yes"},       {"wgstop", "yes"},      {"after_tcp", "no"},
      {"after_udp", "no"},      {"after_nat", "no"},    {"exit2", "0"}};
  EXPECT_EQ(*r, expected) << readFile(tmp.file("data/helper.log"));
  EXPECT_TRUE(NoEnginesWithin(engines, 10s));
}

}  // namespace
}  // namespace ql::helper
