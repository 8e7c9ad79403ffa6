// Quick settings: the two server pickers (what a pick stores, whose dead
// mark it clears, how it restarts a running tunnel, what a failed restart
// shows), the administrator rule, the capture-button switches and the sync
// reset; the page with a PNG of each state checked.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/servers_notifier.h"
#include "app/features/routing/quick_settings_model.h"
#include "app/features/routing/routing_quick_controls_model.h"
#include "app/features/routing/routing_screens.h"
#include "app/features/routing/ru_sites_model.h"
#include "app/features/servers/server_picker.h"
#include "tests/app/features/routing/routing_fixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <set>

namespace ql::test {
namespace {

class QuickSettingsTest : public RoutingTest {
 protected:
  std::unique_ptr<RoutingQuickControlsModel> controls() {
    return std::make_unique<RoutingQuickControlsModel>(settings(), container().accounts(), controller(), ruApps());
  }
  std::unique_ptr<QuickSettingsModel> quickSettings() {
    return std::make_unique<QuickSettingsModel>(settings(), container().accounts(), controller(), ruApps(),
                                                fileServers());
  }
  void loadList() { wait(settings().servers().build()); }
  std::set<std::string> dead() { return settings().serverLiveness().state().get(); }
  // Values of the picker's individual server rows.
  static std::vector<std::string> serverRows(const ServerPickerModel& picker) {
    std::vector<std::string> out;
    for (const QVariant& e : picker.entries()) {
      const QVariantMap m = e.toMap();
      if (m.value("kind").toString() == "server") out.push_back(m.value("value").toString().toStdString());
    }
    return out;
  }
};

TEST_F(QuickSettingsTest, PicksWhileDisconnectedAreStoredWithoutConnecting) {
  storeServers({vlessServer("managed-7", "Frankfurt"), vlessServer("g1", "Helsinki"), vlessServer("r1", "Moscow")});
  wait(settings().serverGroups().set("g1", "Finland"));
  loadList();
  struct Case {
    const char* what;
    bool ruPicker;
    const char* value;
    std::set<std::string> deadBefore;
    std::set<std::string> deadAfter;
  };
  const std::vector<Case> cases = {
      {"bypass VPN", false, "__direct__", {"managed-7"}, {"managed-7"}},
      {"a dead server loses its mark", false, "managed-7", {"managed-7", "g1"}, {"g1"}},
      {"a country clears no mark", false, "__group__:Finland", {"g1"}, {"g1"}},
      {"an automatic choice clears no mark", false, "__auto_ru__", {"r1"}, {"r1"}},
      {"a dead server for Russian traffic loses its mark", true, "r1", {"r1", "g1"}, {"g1"}},
      {"Russian traffic direct", true, "__direct__", {"r1"}, {"r1"}},
  };
  auto model = controls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& id : {std::string("managed-7"), std::string("g1"), std::string("r1")}) {
      wait(settings().serverLiveness().mark(id, c.deadBefore.contains(id)));
    }
    host_.clearCalls();
    ServerPickerModel& picker = c.ruPicker ? model->ruTrafficPicker() : model->allTrafficPicker();
    picker.choose(QString::fromLatin1(c.value));
    const std::optional<std::string> expected{c.value};
    ASSERT_TRUE(spinUntil([&] {
      return c.ruPicker ? settings().ruRouteTarget().value() == c.value
                        : settings().defaultServerId().value() == expected;
    }));
    spinTurns(10);
    EXPECT_EQ(dead(), c.deadAfter);
    EXPECT_TRUE(tunnelCalls().empty());
    // The picker shows the new choice.
    EXPECT_EQ(picker.inputs().value, expected);
  }
}

TEST_F(QuickSettingsTest, ARunningTunnelIsRepairedForTheAllTrafficPickAndReappliedForRussianTraffic) {
  storeServers({vlessServer("managed-7", "Frankfurt"), vlessServer("s2", "Amsterdam")});
  loadList();
  choose("s2");
  // The service offers node 7 per device, so a fresh configuration of it is
  // provisioned again.
  service_.store().servers =
      nlohmann::json::array({{{"id", 7}, {"name", "Node 7"}, {"kind", "config"}, {"per_device", true}}});
  service_.setReply("POST", "/app/devices/slot-a/node/7/provision",
                    fake::Reply::json({{"config",
                                        "[Interface]\nPrivateKey = K\nAddress = 10.7.0.2/32\n[Peer]\n"
                                        "PublicKey = P\nEndpoint = node7.example:51820\n"}}));
  tunnelConnected();
  auto model = controls();

  // The all-traffic pick asks for a fresh configuration of the chosen
  // server (it is provisioned again) before the tunnel starts again.
  model->allTrafficPicker().choose("managed-7");
  ASSERT_TRUE(spinUntil([&] { return starts().size() == 1; }));
  EXPECT_EQ(tunnelCalls().front(), "stopVpn");
  EXPECT_EQ(provisionRequests(), 1);
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("managed-7"));

  host_.clearCalls();
  service_.clearRequests();
  model->ruTrafficPicker().choose("s2");
  ASSERT_TRUE(spinUntil([&] { return starts().size() == 1; }));
  EXPECT_EQ(tunnelCalls().front(), "stopVpn");
  EXPECT_EQ(provisionRequests(), 0);
  EXPECT_EQ(settings().ruRouteTarget().value(), "s2");
}

TEST_F(QuickSettingsTest, AFailedRestartAfterAPickIsShownAndThePickKept) {
  storeServers({vlessServer("s1", "Amsterdam"), vlessServer("s2", "Helsinki")});
  loadList();
  choose("s1");
  // The running tunnel belongs to the other account slot.
  wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot("slot-b"));
  hostReports(QStringLiteral("connected"), VpnState::connected);
  auto model = controls();
  QSignalSpy messages(model->screen(), &ScreenChannel::messageRequested);

  model->allTrafficPicker().choose("s2");
  ASSERT_TRUE(spinUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages.at(0).at(1).toString(), "homeVpnBusyOtherAccount");
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("s2"));
  const auto& log = container().core().errorLog().entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().what, "RoutingQuickControls.applyDefaultServerPick");

  model->ruTrafficPicker().choose("s1");
  ASSERT_TRUE(spinUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages.at(1).at(1).toString(), "homeVpnBusyOtherAccount");
  EXPECT_EQ(settings().ruRouteTarget().value(), "s1");
}

TEST_F(QuickSettingsTest, OnlyAnAdministratorSeesTheServicesIndividualServers) {
  // The service's servers carry "managed-" identifiers; "own" is one the
  // user imported, which every user may choose.
  storeServers({vlessServer("managed-f1", "Amsterdam"), vlessServer("managed-r1", "Moscow"),
                vlessServer("managed-w1", "Bypass"), vlessServer("managed-g1", "Helsinki"),
                vlessServer("own", "Frankfurt DE")});
  wait(settings().ruServerIds().add("managed-r1"));
  wait(settings().whitelistServerIds().add("managed-w1"));
  wait(settings().serverGroups().set("managed-g1", "Finland"));
  loadList();
  struct Case {
    const char* what;
    std::optional<bool> admin;  // none: no account
    std::vector<std::string> allTraffic;
    std::vector<std::string> ruTraffic;
  };
  const std::vector<Case> cases = {
      {"no account: the imported server and the bypass servers", std::nullopt, {"own", "managed-w1"}, {"own"}},
      {"not an administrator", false, {"own", "managed-w1"}, {"own"}},
      {"an administrator",
       true,
       {"managed-f1", "own", "managed-r1", "managed-w1"},
       {"managed-f1", "managed-w1", "own", "managed-r1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.store().accounts.clear();
    if (c.admin) signedInAs(*c.admin);
    container().accounts().invalidateActiveAccount();
    auto model = controls();
    ASSERT_TRUE(spinUntil([&] { return container().accounts().activeAccount().state().isReady(); }));
    spinTurns(5);
    EXPECT_EQ(serverRows(model->allTrafficPicker()), c.allTraffic);
    EXPECT_EQ(serverRows(model->ruTrafficPicker()), c.ruTraffic);
    // Countries are offered either way.
    const QVariantList entries = model->ruTrafficPicker().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const QVariant& e) { return e.toMap().value("value") == "__group__:Finland"; }));
  }
}

TEST_F(QuickSettingsTest, SwitchesStoreTheActiveAccountsFlagsAndTellTheHost) {
  auto model = quickSettings();
  QSignalSpy changed(model.get(), &QuickSettingsModel::switchesChanged);
  EXPECT_FALSE(model->photoButton());
  model->setPhotoButton(true);
  ASSERT_TRUE(spinUntil([&] { return model->photoButton(); }));
  // The host hears of it (the button shows only for a slot with a folder).
  ASSERT_TRUE(spinUntil([&] { return host_.count("setPhotoOverlay") == 1; }));
  EXPECT_GE(changed.size(), 1);
  EXPECT_FALSE(model->screenshotButton());

  // Another account has its own flags; coming back shows the first's again.
  wait(AccountSlots(settings().settingsStore()).switchActiveSlot("slot-b"));
  settings().refreshActiveSlotId();
  EXPECT_FALSE(model->photoButton());
  wait(AccountSlots(settings().settingsStore()).switchActiveSlot("slot-a"));
  settings().refreshActiveSlotId();
  EXPECT_TRUE(model->photoButton());
}

bool dialogOpen(ViewHarness& h) {
  QObject* dialog = h.findObject("resetSyncDialog");
  return dialog != nullptr && dialog->property("opened").toBool();
}

TEST_F(QuickSettingsTest, ThePageShowsTheControlsAndResetsSyncAfterAsking) {
  storeServers({vlessServer("s1", "Amsterdam")});
  loadList();
  choose("s1");
  auto model = quickSettings();
  QuickSettingsModel* vm = model.get();
  auto h = routingPage("QuickSettingsPage", vm, {420, 1000});
  EXPECT_EQ(textOf(*h, "appBarTitle"), "Quick settings");
  QQuickItem* all = h->find("allTrafficPicker");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->findChild<QObject*>("serverPickerLabel")->property("text").toString(), "Amsterdam");
  EXPECT_EQ(textOf(*h, "ruAppsSummary"), "Not selected");
  EXPECT_EQ(textOf(*h, "ruSitesSummary"), "Not set");
  h->savePng(kRoutingArea, "quick-settings");

  // The switch row stores the flag; the file-server block stands above it,
  // so it is scrolled into view first.
  QQuickItem* voiceRow = h->find("qsVoiceRow");
  auto* scroller = h->find("quickSettingsScroll");
  scroller->setProperty(
      "contentY", voiceRow->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y() - 100);
  ASSERT_TRUE(h->waitFor([&] {
    const QPointF centre = voiceRow->mapToScene(QPointF(voiceRow->width() / 2, voiceRow->height() / 2));
    return centre.y() > 0 && centre.y() < h->view().height();
  }));
  h->click(voiceRow);
  ASSERT_TRUE(spinUntil([&] { return vm->voiceButton(); }));
  h->settle(100);
  EXPECT_TRUE(h->find("qsVoiceRowSwitch")->property("checked").toBool());

  // Reset sync: cancelling changes nothing, confirming resets the active
  // slot's index and says so.
  FakeFileServerControl* active = fileServerOf("slot-a");
  auto scroll = h->find("quickSettingsScroll");
  scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
  // The row is clicked once it is in view; the question is made on demand,
  // which takes a while on a loaded machine.
  QQuickItem* resetRow = h->find("qsResetSyncRow");
  ASSERT_TRUE(h->waitFor([&] {
    const QPointF centre = resetRow->mapToScene(QPointF(resetRow->width() / 2, resetRow->height() / 2));
    return centre.y() > 0 && centre.y() < h->view().height();
  }));
  h->click(resetRow);
  ASSERT_TRUE(h->waitFor([&] { return dialogOpen(*h); }, 20000));
  h->settle(300);
  h->savePng(kRoutingArea, "quick-settings-reset-question");
  h->click(h->find("cancel"));
  h->settle(300);
  EXPECT_EQ(active->count("resetSyncIndex"), 0);

  h->click(h->find("qsResetSyncRow"));
  ASSERT_TRUE(h->waitFor([&] { return dialogOpen(*h); }, 20000));
  h->settle(300);
  h->click(h->find("confirm"));
  ASSERT_TRUE(h->waitFor([&] { return active->count("resetSyncIndex") == 1; }));
  ASSERT_TRUE(h->waitFor([&] { return textOf(*h, "quickSettingsSnackBar") == "Sync reset"; }));
  h->settle(300);
  h->savePng(kRoutingArea, "quick-settings-sync-reset");
}

// A list's message comes out of the page's snack bar through the controls
// while the list's sheet is closed, and only in the sheet while it is open.
TEST_F(QuickSettingsTest, AListsMessageShowsOnThePageUnlessItsSheetIsOpen) {
  storeServers({vlessServer("s1", "Amsterdam")});
  loadList();
  choose("s1");
  auto model = quickSettings();
  auto h = routingPage("QuickSettingsPage", model.get(), {420, 1000});
  RuSitesModel& sites = model->controlsModel().ruSitesModel();
  auto shown = [&](const char* bar) { return h->findObject(QString::fromLatin1(bar))->property("shown").toBool(); };

  EXPECT_FALSE(sites.add(QStringLiteral("bad domain")));
  ASSERT_TRUE(h->waitFor([&] { return shown("quickSettingsSnackBar"); }));
  EXPECT_TRUE(textOf(*h, "quickSettingsSnackBar").startsWith("Invalid domain"));
  EXPECT_FALSE(shown("ruSitesSnackBar"));
  QMetaObject::invokeMethod(h->findObject("quickSettingsSnackBar"), "hide");

  h->click(h->find("ruSitesButton"));
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("ruSitesSheet")->property("opened").toBool(); }));
  EXPECT_FALSE(sites.add(QStringLiteral("bad domain")));
  ASSERT_TRUE(h->waitFor([&] { return shown("ruSitesSnackBar"); }));
  EXPECT_TRUE(textOf(*h, "ruSitesSnackBar").startsWith("Invalid domain"));
  h->settle(400);
  EXPECT_FALSE(shown("quickSettingsSnackBar"));
  h->savePng(kRoutingArea, "quick-settings-sheet-holds-its-message");
}

}  // namespace
}  // namespace ql::test
