// What the session composes: one controller under the split-tunnel holder,
// the file servers of the container, the host's calls, the site's pages.
#include "app/core/session/app_session.h"

#include "app/core/own_servers/own_server_routes.h"
#include "app/core/settings/split_tunnel_notifier.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "tests/app/core/session/session_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class AppSessionTest : public SessionTest {
 protected:
  AppSessionTest() { seedSlots({"slot-a"}, "slot-a"); }
};

TEST_F(AppSessionTest, ASplitTunnelChangeRestartsARunningTunnelThroughTheController) {
  AppSession& s = session();
  host_.answer(QStringLiteral("stopVpn"), HostOutcome::ok());
  host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("connected"));
  s.vpn().vpnStatus();
  ASSERT_TRUE(spinUntil([&] { return host_.statusListeners() > 0; }));
  host_.pushStatus(QStringLiteral("connected"));
  ASSERT_TRUE(spinUntil([&] { return s.vpn().vpnStatus().get().value == VpnState::connected; }));

  // The reconnect finds no server; the restart went through the controller
  // all the same.
  try {
    ql::test::waitFor(s.splitTunnel().setEnabled(true));
  } catch (const std::exception&) {
  }
  EXPECT_EQ(host_.count(QStringLiteral("stopVpn")), 1);
  ASSERT_TRUE(s.splitTunnel().state().get().value);
  EXPECT_TRUE(s.splitTunnel().state().get().value->enabled());
  EXPECT_EQ(&s.splitTunnel(), &s.splitTunnel());
  EXPECT_EQ(&s.ruAppsBypass(), &s.ruAppsBypass());
}

TEST_F(AppSessionTest, OwnServerRoutesWriteTheContainersHolders) {
  AppSession& s = session();
  EXPECT_EQ(&s.ownServerRoutes(), &s.ownServerRoutes());
  EXPECT_TRUE(s.settings().myServerIds().value().empty());
  const std::string id = ql::test::waitFor(s.ownServerRoutes().addFromLink(
      "vless://u@home.example.net:443?security=reality&pbk=P&lan=192.168.1.0%2F24#Home", std::nullopt));
  EXPECT_EQ(s.settings().myServerIds().value(), StringList{id});
  EXPECT_EQ(s.settings().homeLanSubnets().value(), StringList{id + "=192.168.1.0/24"});
  ASSERT_TRUE(s.servers().state().get().value);
  EXPECT_EQ(s.servers().state().get().value->size(), 1u);
}

TEST_F(AppSessionTest, FileServersHostCallsAndSiteAddresses) {
  AppSession& s = session();
  FileServerControl& a = s.fileServers().controller("slot-a");
  EXPECT_EQ(server("slot-a"), &a);
  EXPECT_EQ(&s.fileServers().active(), &a);
  EXPECT_EQ(&s.servers(), &s.settings().servers());

  // The host's calls reach the session's table; nobody answers "toggle" yet.
  EXPECT_TRUE(host_.answersCalls());
  EXPECT_EQ(ql::test::waitFor(host_.callApp(QStringLiteral("toggle"), {{"clientId", "slot-a"}})).kind,
            HostOutcome::Kind::notImplemented);
  Subscription toggle = s.core().hostCalls().on(
      QStringLiteral("toggle"),
      [](QVariantMap args) -> QCoro::Task<HostOutcome> { co_return HostOutcome::ok(args.value("clientId")); });
  const HostOutcome answered = ql::test::waitFor(host_.callApp(QStringLiteral("toggle"), {{"clientId", "slot-a"}}));
  EXPECT_EQ(answered.kind, HostOutcome::Kind::result);
  EXPECT_EQ(answered.value.toString(), "slot-a");

  EXPECT_EQ(s.siteUrl(u"/app-data-collection"), "https://site.test/app-data-collection");
}

}  // namespace
}  // namespace ql::test

namespace ql::test {
namespace {

struct NoNotes final : TextNoteComposer {
  QCoro::Task<std::optional<TextNote>> composeTextNote() override { co_return std::nullopt; }
};

TEST_F(AppSessionTest, EveryCallerGetsTheRunsOneSetOfCaptureTools) {
  AppSession& s = session();
  const QuickCaptureTools before = s.captureTools().tools();
  ASSERT_NE(before.voice, nullptr);
  ASSERT_NE(before.screen, nullptr);
  ASSERT_NE(before.clipboard, nullptr);
  ASSERT_NE(before.screenshots, nullptr);
  // The window's tools are missing until the shell's are joined.
  EXPECT_EQ(before.textNotes, nullptr);
  NoNotes notes;
  s.captureTools().setWindowTools(&notes, nullptr);
  const QuickCaptureTools after = s.captureTools().tools();
  EXPECT_EQ(after.textNotes, &notes);
  EXPECT_EQ(after.voice, before.voice);
  EXPECT_EQ(after.screen, before.screen);
  EXPECT_EQ(after.clipboard, before.clipboard);
}

}  // namespace
}  // namespace ql::test
