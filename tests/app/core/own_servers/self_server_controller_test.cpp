#include "app/core/own_servers/self_server_controller.h"

#include "app/core/myserver/self_server_config.h"
#include "app/core/util/uuid.h"
#include "own_servers_fixture.h"
#include "tests/support/loop_turns.h"

#include <gtest/gtest.h>

#include <regex>

namespace ql::test {
namespace {

// Parameters with keys, as a first start leaves them.
SelfServerParams withKeys() {
  SelfServerParams p;
  p.uuid = "8c5f3f7e-2b1d-4f6a-9c3e-5d7a1b2c3d4e";
  p.privateKey = "private-key";
  p.publicKey = "public-key";
  p.shortId = "0123456789abcdef";
  return p;
}

class SelfServerControllerTest : public OwnServersTest {
 protected:
  void storeKeys(SelfServerParams p = withKeys()) {
    SelfServerRepository repo(*prefs, secure);
    wait(repo.save(std::move(p)));
  }
  bool wanted() { return SelfServerRepository(*prefs, secure).wanted(); }
};

TEST_F(SelfServerControllerTest, HostAnswersToAStartBecomeRunStatesAndErrors) {
  const std::vector<StartCase> cases = {
      {"accepted", HostOutcome::ok(), SelfServerRunState::running, std::nullopt},
      {"no helper", HostOutcome::error("no_helper"), SelfServerRunState::failed, SelfServerError::noHelper},
      {"port busy", HostOutcome::error("port_busy"), SelfServerRunState::failed, SelfServerError::portBusy},
      {"did not start", HostOutcome::error("start_failed"), SelfServerRunState::failed, SelfServerError::startFailed},
      {"older helper", HostOutcome::error("not_supported"), SelfServerRunState::failed, SelfServerError::noHelper},
      {"refused value", HostOutcome::error("invalid_value"), SelfServerRunState::failed, SelfServerError::startFailed},
      {"unknown code", HostOutcome::error("HELPER"), SelfServerRunState::failed, SelfServerError::startFailed},
      {"host without the method", HostOutcome::missing(), SelfServerRunState::failed, SelfServerError::startFailed},
  };
  storeKeys();
  expectStartOutcomes(
      cases, "startSelfServer", [this] { return vless(); },
      [this] { (void)SelfServerRepository(*prefs, secure).setWanted(false); }, [this] { return wanted(); },
      [](const SelfServerState& s, const QVariantMap& args) {
        EXPECT_EQ(args.value("port").toLongLong(), 443);
        EXPECT_EQ(args.value("config").toString().toStdString(), buildSelfServerXrayConfig(s.params));
        EXPECT_EQ(s.params.lanSubnet, "192.168.1.0/24");
      });
}

TEST_F(SelfServerControllerTest, AFailedStartLeavesTheShouldRunFlagAsItWas) {
  storeKeys();
  (void)SelfServerRepository(*prefs, secure).setWanted(true);
  host.answer("startSelfServer", HostOutcome::error("port_busy"));
  auto controller = vless();
  wait(controller->start());
  EXPECT_EQ(controller->current().error, SelfServerError::portBusy);
  EXPECT_TRUE(wanted());
}

TEST_F(SelfServerControllerTest, KeysUserIdAndShortIdAreMadeOnceAndKeptAcrossStarts) {
  answerKeys("selfServerGenKeys");
  host.answer("startSelfServer", HostOutcome::ok());
  SeededUuidGenerator uuids(7);
  options.uuids = &uuids;
  SelfServerParams first;
  {
    auto controller = vless();
    wait(controller->start());
    first = controller->current().params;
    EXPECT_EQ(controller->current().run, SelfServerRunState::running);
  }
  EXPECT_EQ(host.count("selfServerGenKeys"), 1);
  EXPECT_EQ(first.privateKey, "private-1");
  EXPECT_EQ(first.publicKey, "public-1");
  EXPECT_TRUE(isUuidV4(first.uuid)) << first.uuid;
  EXPECT_TRUE(std::regex_match(first.shortId, std::regex("[0-9a-f]{16}"))) << first.shortId;

  // The next run of the application: the stored keys serve.
  auto again = vless();
  wait(again->start());
  EXPECT_EQ(host.count("selfServerGenKeys"), 1);
  EXPECT_EQ(again->current().params, first);
  EXPECT_EQ(again->current().run, SelfServerRunState::running);
  EXPECT_EQ(host.callsOf("startSelfServer")[1].args.value("config").toString().toStdString(),
            buildSelfServerXrayConfig(first));

  // A new pair keeps the user id and always makes a new short id.
  ASSERT_TRUE(wait(again->regenerateKeys()));
  EXPECT_EQ(again->current().params.uuid, first.uuid);
  EXPECT_EQ(again->current().params.privateKey, "private-2");
  EXPECT_NE(again->current().params.shortId, first.shortId);
  EXPECT_EQ(wait(SelfServerRepository(*prefs, secure).load()), again->current().params);
}

TEST_F(SelfServerControllerTest, WithoutAKeyPairNothingStarts) {
  struct Case {
    const char* name;
    HostOutcome answer;
  };
  const Case cases[] = {
      {"empty answer", HostOutcome::ok()},
      {"public key missing", HostOutcome::ok(QVariantMap{{"privateKey", "p"}})},
      {"empty private key", HostOutcome::ok(QVariantMap{{"privateKey", ""}, {"publicKey", "q"}})},
      {"host error", HostOutcome::error("keygen_failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.clearCalls();
    host.answer("selfServerGenKeys", c.answer);
    auto controller = vless();
    wait(controller->start());
    EXPECT_EQ(controller->current().run, SelfServerRunState::failed);
    EXPECT_EQ(controller->current().error, SelfServerError::keygenFailed);
    EXPECT_FALSE(controller->current().busy);
    EXPECT_FALSE(controller->current().params.isComplete());
    EXPECT_EQ(host.count("startSelfServer"), 0);
  }
}

TEST_F(SelfServerControllerTest, StopClearsTheShouldRunFlagUnlessAskedToKeepIt) {
  storeKeys();
  host.answer("startSelfServer", HostOutcome::ok());
  host.answer("stopSelfServer", HostOutcome::ok());
  for (bool keepWanted : {false, true}) {
    SCOPED_TRACE(keepWanted);
    auto controller = vless();
    wait(controller->start());
    ASSERT_TRUE(wanted());
    host.clearCalls();
    wait(controller->stop({.keepWanted = keepWanted}));
    EXPECT_EQ(host.count("stopSelfServer"), 1);
    EXPECT_EQ(controller->current().run, SelfServerRunState::stopped);
    EXPECT_FALSE(controller->current().busy);
    EXPECT_EQ(wanted(), keepWanted);
  }
}

TEST_F(SelfServerControllerTest, RefreshFollowsTheHelperAndTheShouldRunFlag) {
  struct Case {
    const char* name;
    HostOutcome status;
    bool wanted;
    SelfServerRunState run;
    std::optional<SelfServerError> error;
  };
  const Case cases[] = {
      {"running", HostOutcome::ok(QString("running")), false, SelfServerRunState::running, std::nullopt},
      {"running as it should", HostOutcome::ok(QString("running")), true, SelfServerRunState::running, std::nullopt},
      {"stopped but should run", HostOutcome::ok(QString("stopped")), true, SelfServerRunState::failed,
       SelfServerError::startFailed},
      {"stopped", HostOutcome::ok(QString("stopped")), false, SelfServerRunState::stopped, std::nullopt},
      {"host cannot tell, should run", HostOutcome::missing(), true, SelfServerRunState::failed,
       SelfServerError::startFailed},
      {"host error", HostOutcome::error("no_helper"), false, SelfServerRunState::stopped, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)SelfServerRepository(*prefs, secure).setWanted(c.wanted);
    host.answer("selfServerStatus", c.status);
    auto controller = vless();
    // A stale error goes when the helper's answer is clear.
    host.answerOnce("startSelfServer", HostOutcome::error("port_busy"));
    storeKeys();
    wait(controller->start());
    wait(controller->refresh());
    EXPECT_EQ(controller->current().run, c.run);
    EXPECT_EQ(controller->current().error, c.error);
  }
}

TEST_F(SelfServerControllerTest, StartsWithTheApplicationOnlyWhenAskedAndNotTwice) {
  struct Case {
    const char* name;
    bool autostart;
    bool keys;
    const char* status;
    int starts;
    SelfServerRunState run;
  };
  const Case cases[] = {
      {"flag clear", false, true, "stopped", 0, SelfServerRunState::stopped},
      {"no keys yet", true, false, "stopped", 0, SelfServerRunState::stopped},
      {"the helper already runs it", true, true, "running", 0, SelfServerRunState::running},
      {"started", true, true, "stopped", 1, SelfServerRunState::running},
  };
  host.answer("startSelfServer", HostOutcome::ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.clearCalls();
    host.answerValue("selfServerStatus", QString(c.status));
    storeKeys(c.keys ? withKeys() : SelfServerParams{});
    (void)SelfServerRepository(*prefs, secure).setAutostart(c.autostart);
    auto controller = vless();
    wait(controller->autostartIfEnabled());
    EXPECT_EQ(host.count("startSelfServer"), c.starts);
    EXPECT_EQ(host.count("selfServerGenKeys"), 0);
    EXPECT_EQ(controller->current().run, c.run);
  }
}

TEST_F(SelfServerControllerTest, SettingTheAutostartFlagStartsAStoppedServer) {
  storeKeys();
  host.answer("startSelfServer", HostOutcome::ok());
  auto controller = vless();
  bool seen = false;
  Subscription sub = controller->autostart().subscribe([&](bool, bool now) { seen = now; });
  wait(controller->setAutostart(true));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(SelfServerRepository(*prefs, secure).autostart());
  EXPECT_EQ(controller->current().run, SelfServerRunState::running);
  wait(controller->setAutostart(true));
  EXPECT_EQ(host.count("startSelfServer"), 1);
}

TEST_F(SelfServerControllerTest, ATypedAddressSurvivesTheRoutersAddressUntilTheUserAsks) {
  LoopbackRouter router;
  router.configure(options.network.upnp);
  storeKeys();
  host.answer("startSelfServer", HostOutcome::ok());
  auto controller = vless();
  controller->setManualHost("  vpn.example.net \n");
  wait(controller->start());
  const SelfServerState& s = controller->current();
  EXPECT_EQ(router.mappingRequests(), QStringList{"AddPortMapping 443 TCP Quillon Link"});
  EXPECT_TRUE(s.upnp.ok);
  EXPECT_EQ(s.upnp.externalIp, "45.67.89.10");
  EXPECT_EQ(s.upnp.gatewayHost, "127.0.0.1");
  EXPECT_EQ(s.upnp.error, std::nullopt);
  EXPECT_EQ(s.externalHost, "vpn.example.net");
  EXPECT_EQ(SelfServerRepository(*prefs, secure).externalHost(), "vpn.example.net");
  EXPECT_NE(controller->currentLink()->find("@vpn.example.net:443?"), std::string::npos);

  // Kept across a restart of the application, too.
  auto next = vless();
  wait(next->start());
  EXPECT_EQ(next->current().externalHost, "vpn.example.net");

  // Asked for, the router's address wins and is no longer a typed one.
  wait(next->recheck());
  EXPECT_EQ(next->current().externalHost, "45.67.89.10");
  auto third = vless();
  wait(third->start());
  EXPECT_EQ(third->current().externalHost, "45.67.89.10");
}

TEST_F(SelfServerControllerTest, WithoutATypedAddressTheProbeTakesTheRoutersOrKeepsTheLast) {
  {
    LoopbackRouter router;
    router.refuseMappings();
    router.configure(options.network.upnp);
    storeKeys();
    host.answer("startSelfServer", HostOutcome::ok());
    auto controller = vless();
    wait(controller->start());
    EXPECT_FALSE(controller->current().upnp.ok);
    EXPECT_EQ(controller->current().upnp.error, UpnpResult::kMappingRefused);
    EXPECT_EQ(controller->current().externalHost, "45.67.89.10");
  }
  // No gateway and no web service: the address found last stays.
  options.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  auto controller = vless();
  wait(controller->recheck());
  EXPECT_EQ(controller->current().upnp.error, UpnpResult::kNoGateway);
  EXPECT_FALSE(controller->current().upnp.ok);
  EXPECT_EQ(controller->current().externalHost, "45.67.89.10");
  // An empty text removes the address, and with it the link.
  wait(controller->build());
  ASSERT_TRUE(controller->currentLink().has_value());
  controller->setManualHost("   ");
  EXPECT_EQ(controller->current().externalHost, std::nullopt);
  EXPECT_EQ(SelfServerRepository(*prefs, secure).externalHost(), std::nullopt);
  EXPECT_EQ(controller->currentLink(), std::nullopt);
}

TEST_F(SelfServerControllerTest, NewParametersMoveARunningServersMapping) {
  LoopbackRouter router;
  router.configure(options.network.upnp);
  storeKeys();
  host.answer("startSelfServer", HostOutcome::ok());
  host.answer("stopSelfServer", HostOutcome::ok());
  auto controller = vless();
  wait(controller->start());
  wait(controller->updateParams(controller->current().params.copyWith({.port = 8443})));
  EXPECT_EQ(router.mappingRequests(), (QStringList{"AddPortMapping 443 TCP Quillon Link", "DeletePortMapping 443 TCP",
                                                   "AddPortMapping 8443 TCP Quillon Link"}));
  EXPECT_EQ(controller->current().run, SelfServerRunState::running);
  EXPECT_EQ(host.callsOf("startSelfServer").back().args.value("port").toLongLong(), 8443);
  EXPECT_TRUE(wanted());

  // A stopped server only stores them.
  wait(controller->stop());
  host.clearCalls();
  wait(controller->updateParams(controller->current().params.copyWith({.port = 9443})));
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(wait(SelfServerRepository(*prefs, secure).load()).port, 9443);
}

TEST_F(SelfServerControllerTest, AStoredDecoyOffTheAllowedListIsUsedAsTheDefault) {
  SelfServerParams p = withKeys();
  p.decoy = "evil.example";
  storeKeys(p);
  host.answer("startSelfServer", HostOutcome::ok());
  auto controller = vless();
  wait(controller->start());
  EXPECT_EQ(controller->current().params.decoy, defaultDecoyHost());
  EXPECT_NE(host.callsOf("startSelfServer")[0].args.value("config").toString().indexOf(
                QString::fromStdString(std::string(defaultDecoyHost()) + ":443")),
            -1);
}

}  // namespace
}  // namespace ql::test
