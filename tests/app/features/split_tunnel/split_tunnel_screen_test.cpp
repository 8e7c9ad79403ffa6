// The split-tunnel screen over a real state container and VPN controller
// (the fake host lists the programs and picks from disk): the view-model
// without a display, the page offscreen or under Xvfb with a PNG of each
// state checked in <build>/test-artifacts/routing/.
#include "app/core/settings/split_tunnel_notifier.h"
#include "app/features/split_tunnel/split_tunnel_model.h"
#include "app/ui/tv/tv_focus.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/support/ui/view_harness.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

using test::ViewHarness;

// Drives split-tunnel settings from the stored configuration to the page and back, checking what
// was stored, what was published and what reached the host. The fixture builds the notifier and
// the view-model on first use, so a test stores its starting configuration first and opens the
// page or picker afterwards. A change made in the page goes through the view-model to the
// notifier, which writes the settings store and can have the controller restart a running tunnel.
// Results can arrive on later turns of the event loop, so the tests wait for a condition before
// comparing.
const char kArea[] = "routing";

// Builds one program entry in the shape the host answers with, both for the program list and for a
// pick from disk. The file name is the identity that ends up in the stored packages and in the QML
// row names; the display name is there for showing and searching.
QVariantMap app(const QString& file, const QString& name) {
  return {{QStringLiteral("packageName"), file}, {QStringLiteral("appName"), name}, {QStringLiteral("uid"), 0}};
}

// Adds the screen's own notifier and view-model to the controller fixture. A page made by a test
// is a local of that test, so the view is gone before the view-model it shows.
class SplitTunnelScreenTest : public test::ControllerTest {
 protected:
  SplitTunnelScreenTest() {
    // Three programs are the default answer. A test that needs another list, an error or a delay
    // replaces it before opening the picker.
    host_.answerValue(QStringLiteral("getInstalledApps"), QVariantList{app("firefox", "firefox"), app("code", "code"),
                                                                       app("telegram-desktop", "Telegram")});
  }

  // Created on the first call, so it starts from whatever the test has stored by then. The
  // callback is the link to the tunnel: it asks the controller to reapply the settings, which is
  // how Done leads to a restart while connected.
  SplitTunnelNotifier& notifier() {
    if (!notifier_) {
      notifier_ = std::make_unique<SplitTunnelNotifier>(container().settings().settingsStore(),
                                                        [this] { return controller().reapplyIfActive(); });
    }
    return *notifier_;
  }
  SplitTunnelModel& model() {
    if (!model_) model_ = std::make_unique<SplitTunnelModel>(notifier(), container().core().vpnPlatformChannel());
    return *model_;
  }
  // Writes straight to the settings store and waits for the write to finish, bypassing the
  // notifier and its reapply callback. That makes it fit for setting up a starting state without
  // touching the tunnel.
  void store(const SplitTunnelConfig& config) {
    test::wait(container().settings().settingsStore().setSplitTunnel(config));
  }
  SplitTunnelConfig stored() { return container().settings().settingsStore().getSplitTunnel(); }
  // Waits until the holder has published what the store holds and nothing
  // is queued.
  bool publishedAsStored() {
    // Both conditions are needed: the value may be dereferenced only once the state is ready, and
    // only equality with the store shows that the latest write has been published.
    return test::spinUntil([&] {
      const auto& s = notifier().state().get();
      return s.isReady() && *s.value == stored();
    });
  }

  // The view-model has to be registered as vm before the QML is loaded, because the page binds to
  // that name. A load failure is reported with EXPECT, since ASSERT returns without a value and
  // cannot be used in a function that returns one.
  std::unique_ptr<ViewHarness> page(QSize size = {420, 720}) {
    auto h = std::make_unique<ViewHarness>(size);
    h->setViewModel("vm", &model());
    EXPECT_TRUE(h->loadQml("import Quillon.SplitTunnel\nSplitTunnelPage { viewModel: vm }"))
        << h->errors().join('\n').toStdString();
    h->settle();
    return h;
  }
  // A missing object yields a marker text instead of a null dereference, so a failed comparison
  // names the object that was not found, for example "<missing splitAppsCount>".
  static QString textOf(ViewHarness& h, const QString& name) {
    QObject* o = h.findObject(name);
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  // An item that does not exist counts as not shown, the same as a hidden one. Visibility includes
  // the parents, so an item inside a hidden body is not shown either.
  static bool shown(ViewHarness& h, const QString& name) {
    QQuickItem* item = h.find(name);
    return item != nullptr && item->isVisible();
  }
  // Clicks through to the picker and returns once the sheet is open and its list is ready. Tests
  // that expect a failed or a pending list click the button themselves, because the wait for
  // "ready" would not be met there. The reference is good only until the picker closes, when the
  // model's picker becomes null.
  AppPickerModel& openPicker(ViewHarness& h) {
    h.click(h.find(QStringLiteral("splitSelectAppsButton")));
    EXPECT_TRUE(h.waitFor([&] { return h.findObject("appPickerSheet")->property("opened").toBool(); }));
    EXPECT_NE(model().picker(), nullptr);
    EXPECT_TRUE(h.waitFor([&] { return model().picker()->status() == "ready"; }));
    h.settle();
    return *model().picker();
  }

  // The order of these two matters: the view-model is built on the notifier, and members are
  // destroyed in reverse, so the view-model goes first. Both go before the base fixture that owns
  // the container and controller they use.
  std::unique_ptr<SplitTunnelNotifier> notifier_;
  std::unique_ptr<SplitTunnelModel> model_;
};

TEST_F(SplitTunnelScreenTest, AFreshInstallIsOffAndEnableShowsTheExcludeMode) {
  auto h = page();
  EXPECT_TRUE(shown(*h, "splitDisabledState"));
  EXPECT_FALSE(shown(*h, "splitEnabledBody"));
  EXPECT_EQ(textOf(*h, "splitToggleSubtitle"), "Disabled");
  EXPECT_TRUE(h->find("splitEnableSwitch")->hasActiveFocus());
  h->savePng(kArea, "split-tunnel-off");

  h->click(h->find("splitEnableButton"));
  ASSERT_TRUE(h->waitFor([&] { return shown(*h, "splitEnabledBody"); }));
  // Nothing was stored before, so this also pins the defaults that enabling starts from: exclude
  // mode and no packages.
  EXPECT_EQ(stored(), SplitTunnelConfig(true, SplitTunnelMode::exclude, {}));
  EXPECT_TRUE(h->find("splitEnableSwitch")->property("checked").toBool());
  EXPECT_EQ(textOf(*h, "splitToggleSubtitle"), "Active: 0 apps");
  EXPECT_EQ(textOf(*h, "splitAppsCount"), "Apps (0)");
  EXPECT_EQ(textOf(*h, "splitEmptyHint"), "Choose the apps that should bypass the VPN");
  EXPECT_FALSE(shown(*h, "splitClearButton"));
  h->settle();
  h->savePng(kArea, "split-tunnel-on-empty");

  // The other mode's hint follows the mode.
  h->click(h->find("modeCard_include"));
  ASSERT_TRUE(h->waitFor([&] { return model().mode() == "include"; }));
  EXPECT_EQ(textOf(*h, "splitEmptyHint"), "Choose the apps that should go through the VPN");
}

TEST_F(SplitTunnelScreenTest, ModeSwitchAndClearKeepTheOtherFields) {
  // The host does not list gone.exe, yet a stored package keeps its row and counts towards the
  // total, so the subtitle says 2 apps.
  store(SplitTunnelConfig(true, SplitTunnelMode::include, {"firefox", "gone.exe"}));
  auto h = page();
  ASSERT_TRUE(shown(*h, "splitSelectedList"));
  EXPECT_EQ(textOf(*h, "splitToggleSubtitle"), "Active: 2 apps");
  EXPECT_TRUE(shown(*h, "splitApp_gone.exe"));
  h->savePng(kArea, "split-tunnel-apps-include");

  // The steps build on one another: each expected value is the previous result with one field
  // changed. Switching off, for instance, keeps exclude mode and both packages, so switching on
  // again restores them. Reordering the steps means recomputing the expected values.
  const struct {
    const char* step;
    std::function<void()> act;
    SplitTunnelConfig expected;
  } steps[] = {
      {"exclude card", [&] { h->click(h->find("modeCard_exclude")); },
       SplitTunnelConfig(true, SplitTunnelMode::exclude, {"firefox", "gone.exe"})},
      // Tapping the current mode stores it again, unchanged.
      {"exclude card again", [&] { h->click(h->find("modeCard_exclude")); },
       SplitTunnelConfig(true, SplitTunnelMode::exclude, {"firefox", "gone.exe"})},
      {"switch off", [&] { h->click(h->find("splitEnableSwitch")); },
       SplitTunnelConfig(false, SplitTunnelMode::exclude, {"firefox", "gone.exe"})},
      {"switch on", [&] { h->click(h->find("splitEnableSwitch")); },
       SplitTunnelConfig(true, SplitTunnelMode::exclude, {"firefox", "gone.exe"})},
      {"remove one", [&] { h->click(h->find("splitRemove_firefox")); },
       SplitTunnelConfig(true, SplitTunnelMode::exclude, {"gone.exe"})},
      {"include card", [&] { h->click(h->find("modeCard_include")); },
       SplitTunnelConfig(true, SplitTunnelMode::include, {"gone.exe"})},
      {"clear", [&] { h->click(h->find("splitClearButton")); }, SplitTunnelConfig(true, SplitTunnelMode::include, {})},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    // Waits for the store and the published state together, so that the next click acts on a page
    // that has already seen this change.
    ASSERT_TRUE(h->waitFor([&] { return stored() == s.expected && notifier().state().get().value == s.expected; }));
    // When the current card is tapped again the condition above already holds, so this pause is
    // what gives that write time to run before the next step.
    h->settle(100);
  }
  EXPECT_TRUE(shown(*h, "splitEmptyApps"));
  EXPECT_FALSE(shown(*h, "splitClearButton"));
  EXPECT_EQ(textOf(*h, "splitEmptyHint"), "Choose the apps that should go through the VPN");
  EXPECT_TRUE(h->find("modeCard_include")->property("current").toBool());
  h->settle();
  h->savePng(kArea, "split-tunnel-cleared-include");
}

TEST_F(SplitTunnelScreenTest, DoneStoresAndRestartsTheTunnelEvenUnchangedOtherClosesStoreNothing) {
  store(SplitTunnelConfig(true, SplitTunnelMode::exclude, {"firefox"}));
  storeServers({Server::wireGuard(
      {.id = "w1", .name = "Home", .address = "127.0.0.1", .port = 51820, .privateKey = "k", .peerPublicKey = "p"})});
  choose("w1");
  // The tunnel has to count as active, otherwise the reapply after Done would have nothing to
  // restart.
  hostReports("connected", VpnState::connected);
  // Drops the calls made during setup, so the empty call list and the single start checked below
  // concern the picker alone.
  host_.clearCalls();

  // Closing without Done: nothing stored, the tunnel left alone.
  model().openPicker();
  ASSERT_TRUE(test::spinUntil([&] { return model().picker()->status() == "ready"; }));
  // Makes a real change in the picker, so that closing without Done has something to discard.
  model().picker()->setChecked("code", true);
  model().closePicker(false);
  // There is no event to wait for when nothing should happen; the extra turns give an unwanted
  // write or restart the chance to show up.
  test::spinTurns(20);
  EXPECT_EQ(stored().packages(), std::vector<std::string>{"firefox"});
  EXPECT_TRUE(tunnelCalls().empty());

  // Done with nothing changed: stored again and the tunnel restarted with it.
  model().openPicker();
  ASSERT_TRUE(test::spinUntil([&] { return model().picker()->status() == "ready"; }));
  EXPECT_EQ(model().picker()->selected(), QStringList{"firefox"});
  model().closePicker(true);
  ASSERT_TRUE(test::spinUntil([&] { return starts().size() == 1; }));
  // The exact sequence matters: the running tunnel is stopped before the new one is prepared and
  // started.
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  EXPECT_EQ(starts().back().args.value("splitMode").toString(), "exclude");
  EXPECT_EQ(starts().back().args.value("splitPackages").toStringList(), QStringList{"firefox"});
  EXPECT_EQ(stored(), SplitTunnelConfig(true, SplitTunnelMode::exclude, {"firefox"}));
}

TEST_F(SplitTunnelScreenTest, PickerKeepsHiddenSelectionsAndTakesProgramsFromDisk) {
  // The duplicate is deliberate. The picker reduces the three stored entries to gone.exe and
  // firefox, keeping the order of first appearance, and the counter therefore says 2.
  store(SplitTunnelConfig(true, SplitTunnelMode::exclude, {"gone.exe", "firefox", "gone.exe"}));
  auto h = page();
  AppPickerModel& picker = openPicker(*h);
  // The chosen program that is not running has no row but stays selected.
  EXPECT_EQ(picker.selected(), (QStringList{"gone.exe", "firefox"}));
  // The rows come from the host's three programs, not from the selection, so gone.exe adds none.
  EXPECT_EQ(picker.rowCount(), 3);
  EXPECT_FALSE(shown(*h, "pickerRow_gone.exe"));
  EXPECT_TRUE(h->find("pickerCheck_firefox")->property("checked").toBool());
  EXPECT_FALSE(h->find("pickerCheck_code")->property("checked").toBool());
  EXPECT_EQ(textOf(*h, "pickerSelectedCount"), "Selected: 2");
  EXPECT_TRUE(h->find("pickerDone")->hasActiveFocus());
  h->savePng(kArea, "split-tunnel-picker");

  h->click(h->find("pickerRow_telegram-desktop"));
  ASSERT_TRUE(h->waitFor([&] { return picker.selectedCount() == 3; }));
  EXPECT_TRUE(h->find("pickerCheck_telegram-desktop")->property("checked").toBool());

  // A search by name or file name, case ignored; then one that hides all.
  const struct {
    const char* query;
    QStringList rows;
  } searches[] = {{"TELE", {"telegram-desktop"}}, {"fire", {"firefox"}}, {"zz", {}}};
  for (const auto& s : searches) {
    SCOPED_TRACE(s.query);
    // The filter takes effect at once, so the rows can be read without waiting. "TELE" leaves only
    // telegram-desktop, and the last query, "zz", stays set for the checks that follow the loop.
    picker.setQuery(QString::fromLatin1(s.query));
    QStringList rows;
    for (int i = 0; i < picker.rowCount(); ++i)
      rows << picker.data(picker.index(i), AppPickerModel::PackageNameRole).toString();
    EXPECT_EQ(rows, s.rows);
  }
  h->settle();
  EXPECT_TRUE(shown(*h, "pickerNothingFound"));
  h->savePng(kArea, "split-tunnel-picker-nothing-found");

  // A program picked from disk while the search hides it is selected, and
  // picking it twice lists it once, at the top.
  host_.answerValue(QStringLiteral("pickAppFromDisk"), app("tool.exe", "tool"));
  picker.pickFromDisk();
  // Goes from three selected to four although "zz" still hides the new program, which shows that
  // selecting does not depend on the filter.
  ASSERT_TRUE(h->waitFor([&] { return picker.selectedCount() == 4; }));
  picker.pickFromDisk();
  // A condition that is never true turns this into a plain 200 ms wait with the event loop
  // running, enough for a second entry to appear if the repeated pick added one.
  h->waitFor([] { return false; }, 200);
  picker.setQuery({});
  // Three host programs plus tool.exe once; a duplicate would make it five.
  EXPECT_EQ(picker.rowCount(), 4);
  EXPECT_EQ(picker.data(picker.index(0), AppPickerModel::PackageNameRole).toString(), "tool.exe");
  EXPECT_TRUE(picker.data(picker.index(0), AppPickerModel::CheckedRole).toBool());
  // A cancelled dialog changes nothing.
  host_.answerValue(QStringLiteral("pickAppFromDisk"), QVariant());
  picker.pickFromDisk();
  h->waitFor([] { return false; }, 200);
  EXPECT_EQ(picker.rowCount(), 4);

  h->click(h->find("pickerDone"));
  ASSERT_TRUE(h->waitFor([&] { return notifier().state().get().value->packages().size() == 4; }));
  // The stored order is the order of selection: the two earlier packages, then the clicked row,
  // then the program from disk.
  EXPECT_EQ(stored().packages(), (std::vector<std::string>{"gone.exe", "firefox", "telegram-desktop", "tool.exe"}));
  EXPECT_TRUE(h->waitFor([&] { return !h->findObject("appPickerSheet")->property("visible").toBool(); }));
  EXPECT_EQ(model().picker(), nullptr);
  h->settle();
  h->savePng(kArea, "split-tunnel-after-done");

  // Deselect all drops the hidden selections too.
  AppPickerModel& again = openPicker(*h);
  h->click(h->find("pickerDeselectAll"));
  ASSERT_TRUE(h->waitFor([&] { return again.selectedCount() == 0; }));
  h->click(h->find("pickerDone"));
  ASSERT_TRUE(h->waitFor([&] { return stored().packages().empty() && publishedAsStored(); }));
}

TEST_F(SplitTunnelScreenTest, PickerListStates) {
  // A host that lacks the method is treated like one with no programs: the list is ready and
  // empty. Only a real error gives the failed state, and then the nothing-found text stays hidden
  // in favour of the error.
  const struct {
    const char* name;
    HostOutcome answer;
    QString status;
    bool nothingFound;
  } cases[] = {
      {"host without the method", HostOutcome::missing(), "ready", true},
      {"host error", HostOutcome::error("APPS", QStringLiteral("process list unreadable")), "failed", false},
      {"no programs", HostOutcome::ok(QVariantList{}), "ready", true},
  };
  store(SplitTunnelConfig(true, SplitTunnelMode::exclude, {}));
  auto h = page();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.answer(QStringLiteral("getInstalledApps"), c.answer);
    h->click(h->find(QStringLiteral("splitSelectAppsButton")));
    // The picker is checked for null first, as it may not exist yet right after the click.
    ASSERT_TRUE(h->waitFor([&] { return model().picker() && model().picker()->status() == c.status; }));
    h->settle();
    EXPECT_EQ(shown(*h, "pickerNothingFound"), c.nothingFound);
    if (c.status == "failed") {
      EXPECT_TRUE(textOf(*h, "pickerFailed").startsWith("Failed to load: "))
          << textOf(*h, "pickerFailed").toStdString();
      EXPECT_TRUE(textOf(*h, "pickerFailed").contains("process list unreadable"));
      h->savePng(kArea, "split-tunnel-picker-failed");
    }
    // Escape closes it without an answer.
    QTest::keyClick(&h->view(), Qt::Key_Escape);
    // The next case opens a picker of its own with a new host answer, so this one has to be gone
    // first.
    ASSERT_TRUE(h->waitFor([&] { return model().picker() == nullptr; }));
    h->settle();
  }
  EXPECT_TRUE(stored().packages().empty());
}

TEST_F(SplitTunnelScreenTest, WhileLoadingThePickerSaysItIsAnalysing) {
  store(SplitTunnelConfig(true, SplitTunnelMode::exclude, {}));
  // Held before the click, so the request stays pending and the loading state lasts as long as the
  // test needs. The release below answers that same request.
  host_.hold(QStringLiteral("getInstalledApps"));
  auto h = page();
  h->click(h->find(QStringLiteral("splitSelectAppsButton")));
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("appPickerSheet")->property("opened").toBool(); }));
  h->settle();
  EXPECT_TRUE(shown(*h, "pickerLoading"));
  h->savePng(kArea, "split-tunnel-picker-loading");
  host_.release(QStringLiteral("getInstalledApps"), HostOutcome::ok(QVariantList{app("code", "code")}));
  ASSERT_TRUE(h->waitFor([&] { return shown(*h, "pickerRow_code"); }));
}

}  // namespace
}  // namespace ql
