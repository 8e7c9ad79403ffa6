// What the bridge sends the host on its own: the slots with their live
// folder state and the tray texts on every occasion, the folder and the
// ownership only when they change, and what a failed send leads to.
#include "app/core/accounts/account_slots.h"
#include "app/core/i18n/locale_code.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "tests/app/core/tray/tray_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class TrayPushTest : public TrayTest {};

TEST_F(TrayPushTest, TheStartSendsTheSlotsWithTheActiveSlotsLiveStateAndTheTexts) {
  (void)prefs_->setString("quilvpn.app.locale.v1", "de");
  (void)prefs_->setBool("fs_running::a::slot-b", true);
  FileServerControl& a = session().fileServers().controller("slot-a");
  FileServerState live = a.state();
  live.running = true;
  live.syncing = true;
  live.config.remoteEnabled = true;
  server("slot-a")->setState(live);
  host().clearCalls();
  bridge();

  // The last push: the window's hooks arrived after the start.
  ASSERT_GE(host().count("setTraySlots"), 1);
  const QVariantMap args = host().callsOf("setTraySlots").back().args;
  EXPECT_EQ(args.value("accounts").toLongLong(), 2);
  const QVariantList slotList = args.value("slots").toList();
  ASSERT_EQ(slotList.size(), 2);
  const QVariantMap first = slotList[0].toMap();
  const QVariantMap second = slotList[1].toMap();
  EXPECT_EQ(first.value("clientId").toString(), "slot-a");
  EXPECT_TRUE(first.value("fsRunning").toBool());
  EXPECT_TRUE(first.value("fsRemote").toBool());
  EXPECT_TRUE(first.value("syncing").toBool());
  EXPECT_EQ(second.value("n").toInt(), 2);
  EXPECT_TRUE(second.value("fsRunning").toBool());  // stored for the other slot
  EXPECT_FALSE(second.value("syncing").toBool());
  const QVariantMap strings = args.value("strings").toMap();
  EXPECT_EQ(strings.size(), 19);
  const auto german = lookupAppLocalizations(LocaleCode{"de", {}, {}});
  EXPECT_EQ(strings.value("menuQuit").toString(), german->trayMenuQuit());
  EXPECT_EQ(strings.value("vpnOther").toString(), german->trayTipVpnOther());

  ASSERT_GE(host().count("setFolderTray"), 1);
  const QVariantMap folder = host().callsOf("setFolderTray").back().args;
  EXPECT_TRUE(folder.value("online").toBool());
  EXPECT_TRUE(folder.value("syncing").toBool());
  ASSERT_GE(host().count("setVpnOwnedByOther"), 1);
  EXPECT_FALSE(host().callsOf("setVpnOwnedByOther").back().args.value("value").toBool());
}

TEST_F(TrayPushTest, TwoStatusChangesSendTheOwnershipOnceAndTheSlotsTwice) {
  host().answer(QStringLiteral("setVpnOwnedByOther"), HostOutcome::ok());
  bridge();
  session().vpn().vpnStatus();
  ASSERT_TRUE(spinUntil([&] { return host().statusListeners() > 0; }));
  spinTurns(10);
  host().clearCalls();

  // The tunnel runs for the other slot.
  ql::test::waitFor(AccountSlots(repo()).setVpnOwnerSlot("slot-b"));
  host().pushStatus(QStringLiteral("connecting"));
  host().pushStatus(QStringLiteral("connected"));
  ASSERT_TRUE(spinUntil([&] { return host().count("setTraySlots") == 2; }));
  spinTurns(20);

  EXPECT_EQ(host().count("setTraySlots"), 2);
  ASSERT_EQ(host().count("setVpnOwnedByOther"), 1);
  EXPECT_TRUE(host().callsOf("setVpnOwnedByOther")[0].args.value("value").toBool());
  // The VPN button's configuration follows every status.
  EXPECT_EQ(host().count("setFloatingOverlay"), 2);
}

TEST_F(TrayPushTest, TheFolderGoesOnlyWhenItChangesAndAgainAfterAFailedSend) {
  host().answer(QStringLiteral("setFolderTray"), HostOutcome::ok());
  bridge();
  host().clearCalls();
  FileServerControl& a = session().fileServers().controller("slot-a");
  const auto publish = [&](bool running, bool remote, bool syncing) {
    FileServerState s = a.state();
    s.running = running;
    s.config.remoteEnabled = remote;
    s.syncing = syncing;
    server("slot-a")->setState(s);
    spinTurns(10);
  };

  host().answerOnce(QStringLiteral("setFolderTray"), HostOutcome::error("busy"));
  publish(true, true, false);   // online: sent, refused
  publish(true, true, false);   // the same again: sent again, since refused
  publish(true, true, false);   // now it went through: nothing more
  publish(true, false, false);  // offline
  publish(false, true, false);  // still offline (not running): nothing
  publish(false, true, true);   // syncing

  const auto sent = host().callsOf("setFolderTray");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[1].args.value("online").toBool());
  EXPECT_FALSE(sent[2].args.value("online").toBool());
  EXPECT_TRUE(sent[3].args.value("syncing").toBool());
  // The slots go with every state.
  EXPECT_EQ(host().count("setTraySlots"), 6);
}

TEST_F(TrayPushTest, ASlotSwitchSendsTheOwnershipAndTheSlots) {
  ql::test::waitFor(AccountSlots(repo()).setVpnOwnerSlot("slot-a"));
  host().answer(QStringLiteral("setVpnOwnedByOther"), HostOutcome::ok());
  bridge();
  host().clearCalls();

  ql::test::waitFor(AccountSlots(repo()).switchActiveSlot("slot-b"));
  session().settings().refreshActiveSlotId();
  ASSERT_TRUE(spinUntil([&] { return host().count("setVpnOwnedByOther") == 1; }));
  spinTurns(10);
  EXPECT_TRUE(host().callsOf("setVpnOwnedByOther")[0].args.value("value").toBool());
  EXPECT_GE(host().count("setTraySlots"), 1);
  EXPECT_TRUE(bridge().vpnOwnedByOther());
}

}  // namespace
}  // namespace ql::test
