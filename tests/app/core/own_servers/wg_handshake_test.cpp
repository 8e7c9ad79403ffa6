// The WireGuard controller's work against a real tunnel: the server side is
// set up from the configuration the controller sent with its last start (as
// the host received it), a device from the client file of a peer the
// controller added, through the own server's tunnel harness. A handshake on
// both sides proves that the keys, preshared key, address and endpoint the
// controller handed out fit together.
#include "app/core/own_servers/self_server_wg_controller.h"
#include "own_servers_fixture.h"
#include "tests/app/core/myserver/wg_tunnel.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ql::test {
namespace {

class SelfServerWgTunnelTest : public OwnServersTest {};

TEST_F(SelfServerWgTunnelTest, AnAddedDeviceShakesHandsWithTheServerTheControllerStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!std::filesystem::exists("/dev/net/tun")) GTEST_SKIP() << "no /dev/net/tun here";
  for (const char* tool : {"ip", "wg", "wg-quick", "wireguard-go", "ping"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d/selfserver.txt)";
  }
  // Key pairs from wg itself, as the helper's engine makes them.
  host.handle("selfServerWgGenKeys", [](const QVariantMap&) {
    const std::string privateKey = exec({"wg", "genkey"}).output;
    const std::string trimmedKey = privateKey.substr(0, privateKey.find_last_not_of("\n") + 1);
    const std::string publicKey = exec({"sh", "-c", "echo '" + trimmedKey + "' | wg pubkey"}).output;
    return HostOutcome::ok(
        QVariantMap{{"privateKey", QString::fromStdString(trimmedKey)},
                    {"publicKey", QString::fromStdString(publicKey.substr(0, publicKey.find_last_not_of("\n") + 1))}});
  });
  host.answer("startSelfServerWg", HostOutcome::ok());
  host.answer("stopSelfServerWg", HostOutcome::ok());
  // The address client files carry: the server's end of the veth pair.
  (void)SelfServerRepository(*prefs, secure).setExternalHost("192.0.2.1");

  auto controller = wireGuard();
  wait(controller->start());
  ASSERT_EQ(controller->current().run, SelfServerRunState::running);
  const std::optional<WgPeer> peer = wait(controller->addPeer("Phone"));
  ASSERT_TRUE(peer.has_value());
  ASSERT_EQ(host.count("startSelfServerWg"), 2);
  const std::optional<std::string> file = controller->peerConf(*peer);
  ASSERT_TRUE(file.has_value());

  const std::string tag = std::to_string(getpid());
  TwoNamespaces ns("o" + tag);
  if (!ns.made()) GTEST_SKIP() << "cannot make network namespaces here";
  const OrderedJson sent =
      OrderedJson::parse(host.callsOf("startSelfServerWg").back().args.value("config").toString().toStdString());
  const std::string serverDev = "os" + tag;
  const std::string clientDev = "oc" + tag;
  Outcome step = ns.startServer(serverDev, sent.at("endpoints").at(0), dir_.path().toStdString());
  ASSERT_TRUE(step.ok) << step.output;
  step = ns.startClient(clientDev, *file, dir_.path().toStdString());
  ASSERT_TRUE(step.ok) << step.output;

  // Traffic into the tunnel makes the handshake.
  step = exec(
      {"ip", "netns", "exec", ns.client(), "ping", "-c", "1", "-W", "5", controller->current().params.serverAddress()});
  EXPECT_TRUE(step.ok) << step.output;
  EXPECT_GT(TwoNamespaces::latestHandshake(ns.server(), serverDev, peer->publicKey), 0);
  EXPECT_GT(TwoNamespaces::latestHandshake(ns.client(), clientDev, controller->current().params.publicKey), 0);
  (void)exec({"ip", "netns", "exec", ns.client(), "wg-quick", "down",
              dir_.filePath(QString::fromStdString(clientDev + ".conf")).toStdString()});
}

}  // namespace
}  // namespace ql::test
