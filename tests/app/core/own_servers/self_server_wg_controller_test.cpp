#include "app/core/own_servers/self_server_wg_controller.h"

#include "app/core/myserver/self_server_wg_config.h"
#include "own_servers_fixture.h"
#include "tests/support/loop_turns.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class SelfServerWgControllerTest : public OwnServersTest {
 protected:
  SelfServerWgControllerTest() {
    answerKeys("selfServerWgGenKeys");
    host.answer("startSelfServerWg", HostOutcome::ok());
    host.answer("stopSelfServerWg", HostOutcome::ok());
  }
  void storeParams(const SelfServerWgParams& p) {
    SelfServerRepository repo(*prefs, secure);
    wait(repo.saveWg(p));
  }
  bool wanted() { return SelfServerRepository(*prefs, secure).wgWanted(); }
  // The public keys of the peers in the configuration of a start request.
  static std::vector<std::string> peersSent(const FakeHost::Call& call) {
    std::vector<std::string> keys;
    const OrderedJson config = OrderedJson::parse(call.args.value("config").toString().toStdString());
    for (const OrderedJson& peer : config.at("endpoints").at(0).at("peers"))
      keys.push_back(peer.at("public_key").get<std::string>());
    return keys;
  }
  int restarts() const { return host.count("stopSelfServerWg") + host.count("startSelfServerWg"); }
};

TEST_F(SelfServerWgControllerTest, HostAnswersToAStartBecomeRunStatesAndErrors) {
  const std::vector<StartCase> cases = {
      {"accepted", HostOutcome::ok(), SelfServerRunState::running, std::nullopt},
      {"no helper", HostOutcome::error("no_helper"), SelfServerRunState::failed, SelfServerError::noHelper},
      {"port busy", HostOutcome::error("port_busy"), SelfServerRunState::failed, SelfServerError::portBusy},
      {"another NAT", HostOutcome::error("nat_conflict"), SelfServerRunState::failed, SelfServerError::natConflict},
      {"did not start", HostOutcome::error("start_failed"), SelfServerRunState::failed, SelfServerError::startFailed},
      {"host without the method", HostOutcome::missing(), SelfServerRunState::failed, SelfServerError::startFailed},
  };
  expectStartOutcomes(
      cases, "startSelfServerWg", [this] { return wireGuard(); },
      [this] { (void)SelfServerRepository(*prefs, secure).setWgWanted(false); }, [this] { return wanted(); },
      [](const SelfServerWgState& s, const QVariantMap& args) {
        EXPECT_EQ(args.value("config").toString().toStdString(), buildSelfServerWgConfig(s.params));
        EXPECT_EQ(args.value("port").toLongLong(), 51820);
        EXPECT_EQ(args.value("lan").toString(), "192.168.1.0/24");
        EXPECT_EQ(args.value("wgnet").toString(), "10.66.0.0/24");
        EXPECT_EQ(args.value("allowLan").toBool(), true);
      });
  // The server's keys were made once and kept.
  EXPECT_EQ(keyPairs, 1);
}

TEST_F(SelfServerWgControllerTest, AFirstStartStaysBusyUntilTheHelperAnswers) {
  // The first start makes the key pair on the way; the screens keep their
  // controls disabled until the helper has answered the start itself.
  host.hold("startSelfServerWg");
  auto controller = wireGuard();
  QCoro::Task<void> start = controller->start();
  ASSERT_TRUE(spinUntil([&] { return host.count("startSelfServerWg") == 1; }));
  EXPECT_EQ(keyPairs, 1);
  EXPECT_TRUE(controller->current().busy);
  EXPECT_EQ(controller->current().run, SelfServerRunState::starting);
  host.release("startSelfServerWg", HostOutcome::ok());
  wait(std::move(start));
  EXPECT_FALSE(controller->current().busy);
  EXPECT_EQ(controller->current().run, SelfServerRunState::running);
}

TEST_F(SelfServerWgControllerTest, AddingADeviceRestartsARunningServerWithIt) {
  auto controller = wireGuard();
  // On a stopped server the device is only stored.
  const std::optional<WgPeer> first = wait(controller->addPeer("  Телефон "));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "Телефон");
  EXPECT_EQ(first->address, "10.66.0.2");
  EXPECT_EQ(first->presharedKey.size(), 44u);
  EXPECT_FALSE(first->fullTunnel);
  EXPECT_EQ(host.count("startSelfServerWg"), 0);

  wait(controller->start());
  ASSERT_EQ(controller->current().run, SelfServerRunState::running);
  host.clearCalls();
  const std::optional<WgPeer> second = wait(controller->addPeer("   "));
  ASSERT_TRUE(second.has_value());
  // A blank name: the device is named by its address.
  EXPECT_EQ(second->name, "10.66.0.3");
  EXPECT_EQ(host.count("stopSelfServerWg"), 1);
  ASSERT_EQ(host.count("startSelfServerWg"), 1);
  EXPECT_EQ(peersSent(host.callsOf("startSelfServerWg")[0]),
            (std::vector<std::string>{first->publicKey, second->publicKey}));
  EXPECT_EQ(controller->current().run, SelfServerRunState::running);
  EXPECT_TRUE(wanted());
  EXPECT_EQ(wait(SelfServerRepository(*prefs, secure).loadWg()).peers, (std::vector<WgPeer>{*first, *second}));

  // Removing one restarts without it.
  host.clearCalls();
  wait(controller->removePeer(first->publicKey));
  ASSERT_EQ(host.count("startSelfServerWg"), 1);
  EXPECT_EQ(peersSent(host.callsOf("startSelfServerWg")[0]), std::vector<std::string>{second->publicKey});
  EXPECT_EQ(controller->current().params.peers, std::vector<WgPeer>{*second});
}

TEST_F(SelfServerWgControllerTest, RenamingOrTheFullTunnelFlagDoNotRestart) {
  auto controller = wireGuard();
  const std::optional<WgPeer> peer = wait(controller->addPeer("Laptop"));
  ASSERT_TRUE(peer.has_value());
  wait(controller->start());
  host.clearCalls();
  wait(controller->renamePeer(peer->publicKey, "  Ноутбук  "));
  wait(controller->setPeerFullTunnel(peer->publicKey, true));
  EXPECT_EQ(restarts(), 0);
  const SelfServerWgParams stored = wait(SelfServerRepository(*prefs, secure).loadWg());
  ASSERT_EQ(stored.peers.size(), 1u);
  EXPECT_EQ(stored.peers[0].name, "Ноутбук");
  EXPECT_TRUE(stored.peers[0].fullTunnel);
  EXPECT_EQ(controller->current().params, stored);
}

TEST_F(SelfServerWgControllerTest, TheLastFreeAddressIsTheLastDevice) {
  SelfServerWgParams p;
  p.privateKey = "server-private";
  p.publicKey = "server-public";
  for (int n = 2; n <= 253; ++n) {
    p.peers.push_back(
        WgPeer{"d" + std::to_string(n), "k" + std::to_string(n), "", "10.66.0." + std::to_string(n), "", false});
  }
  storeParams(p);
  auto controller = wireGuard();
  const std::optional<WgPeer> last = wait(controller->addPeer("last"));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->address, "10.66.0.254");
  EXPECT_EQ(controller->current().params.peers.size(), 253u);

  const std::optional<WgPeer> none = wait(controller->addPeer("one too many"));
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(controller->current().error, SelfServerError::keygenFailed);
  EXPECT_FALSE(controller->current().busy);
  EXPECT_EQ(wait(SelfServerRepository(*prefs, secure).loadWg()).peers.size(), 253u);
}

TEST_F(SelfServerWgControllerTest, AClientFileNeedsKeysAndAnAddress) {
  auto controller = wireGuard();
  const std::optional<WgPeer> peer = wait(controller->addPeer("Phone"));
  ASSERT_TRUE(peer.has_value());
  ASSERT_TRUE(wait(controller->regenerateKeys()));
  // Peers keep their keys when the server gets new ones.
  EXPECT_EQ(controller->current().params.peers, std::vector<WgPeer>{*peer});
  EXPECT_EQ(controller->peerConf(*peer), std::nullopt);

  // The address the VLESS side stored serves from the next start on.
  (void)SelfServerRepository(*prefs, secure).setExternalHost("vpn.example.net");
  auto next = wireGuard();
  wait(next->build());
  const std::optional<std::string> conf = next->peerConf(*peer);
  ASSERT_TRUE(conf.has_value());
  EXPECT_EQ(*conf, buildWgPeerConf(next->current().params, *peer, "vpn.example.net"));
}

TEST_F(SelfServerWgControllerTest, TheProbeAlwaysMapsTheUdpPortAndRefreshNeverProbes) {
  LoopbackRouter router;
  router.configure(options.network.upnp);
  auto controller = wireGuard();
  wait(controller->start());
  EXPECT_EQ(router.mappingRequests(), QStringList{"AddPortMapping 51820 UDP Quillon Link WireGuard"});
  EXPECT_EQ(controller->current().externalHost, "45.67.89.10");
  EXPECT_TRUE(controller->current().upnp.ok);

  const std::optional<std::pair<std::string, std::string>> hint = wait(controller->routeHint());
  ASSERT_TRUE(hint.has_value());
  EXPECT_EQ(hint->first, "10.66.0.0/24");
  EXPECT_EQ(hint->second, "127.0.0.1");

  const UpnpResult upnp = controller->current().upnp;
  for (const char* status : {"running", "stopped"}) {
    host.answerValue("selfServerWgStatus", QString(status));
    wait(controller->refresh());
    EXPECT_EQ(controller->current().upnp, upnp);
    EXPECT_EQ(controller->current().externalHost, "45.67.89.10");
  }
  EXPECT_EQ(controller->current().run, SelfServerRunState::failed);  // stopped while it should run

  wait(controller->stop());
  EXPECT_FALSE(wanted());
  EXPECT_TRUE(spinUntil([&] { return router.mappingRequests().size() == 2; }))
      << router.mappingRequests().join("; ").toStdString();
  EXPECT_EQ(router.mappingRequests().back(), "DeletePortMapping 51820 UDP");
}

}  // namespace
}  // namespace ql::test
