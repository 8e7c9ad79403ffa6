// A real WireGuard tunnel between the own server's configuration and one of
// its client files: two network namespaces made by the test, joined by a
// veth pair (192.0.2.0/24), each with a userspace WireGuard interface
// (wireguard-go). The server side takes the sing-box endpoint's keys, port,
// address and peers; the client side is brought up by wg-quick from the
// client file as written. A ping through the tunnel proves that keys,
// preshared key, addresses, allowed networks and endpoint agree.
#include "app/core/myserver/self_server_wg_config.h"
#include "myserver_fixtures.h"
#include "wg_tunnel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

TEST(SelfServerWgHandshake, ClientFileReachesTheServerThroughARealTunnel) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!std::filesystem::exists("/dev/net/tun")) GTEST_SKIP() << "no /dev/net/tun here";
  for (const char* tool : {"ip", "wg", "wg-quick", "wireguard-go", "ping"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d/selfserver.txt)";
  }
  const std::string tag = std::to_string(getpid());
  TwoNamespaces ns(tag);
  if (!ns.made()) GTEST_SKIP() << "cannot make network namespaces here";

  const SelfServerWgParams params = sampleWg();
  const WgPeer& peer = params.peers[0];  // with a preshared key and the home LAN
  QTemporaryDir dir;

  // The server, from the engine configuration.
  const OrderedJson endpoint = OrderedJson::parse(buildSelfServerWgConfig(params)).at("endpoints").at(0);
  const std::string serverDev = "qs" + tag;
  Outcome step = ns.startServer(serverDev, endpoint, dir.path().toStdString());
  ASSERT_TRUE(step.ok) << step.output;

  // The client, from its file as a device imports it.
  const std::string clientDev = "qc" + tag;
  const std::string clientConf = dir.filePath(QString::fromStdString(clientDev + ".conf")).toStdString();
  step = ns.startClient(clientDev, buildWgPeerConf(params, peer, "192.0.2.1"), dir.path().toStdString());
  ASSERT_TRUE(step.ok) << step.output;

  step = exec({"ip", "netns", "exec", ns.client(), "ping", "-c", "1", "-W", "5", params.serverAddress()});
  EXPECT_TRUE(step.ok) << step.output;
  // And back, to the address the file gave the device.
  step = exec({"ip", "netns", "exec", ns.server(), "ping", "-c", "1", "-W", "5", peer.address});
  EXPECT_TRUE(step.ok) << step.output;

  step = exec({"ip", "netns", "exec", ns.server(), "wg", "show", serverDev, "latest-handshakes"});
  ASSERT_TRUE(step.ok) << step.output;
  // "<public key>\t<seconds since the epoch>": 0 means never.
  const auto line = step.output.find(peer.publicKey + "\t");
  ASSERT_NE(line, std::string::npos) << step.output;
  EXPECT_NE(std::stoll(step.output.substr(line + peer.publicKey.size() + 1)), 0) << step.output;
  // The client file's MTU reached the interface.
  step = exec({"ip", "-n", ns.client(), "link", "show", clientDev});
  EXPECT_NE(step.output.find("mtu " + std::to_string(params.mtu)), std::string::npos) << step.output;
  (void)exec({"ip", "netns", "exec", ns.client(), "wg-quick", "down", clientConf});
}

}  // namespace
}  // namespace ql::test
