// The settings screen over a real session (temporary preferences, the fake
// host, recording file servers, the stand-in account service on loopback):
// the view-model without a display, the page offscreen or under Xvfb with a
// PNG of each state checked in <build>/test-artifacts/settings/.
#include "app/core/accounts/account_slots.h"
#include "app/core/home/app_state_source.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/features/routing/routing_quick_controls_model.h"
#include "app/features/settings_screen/settings_view_model.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "tests/app/core/session/session_fixture.h"
#include "tests/support/loop_turns.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::ViewHarness;

const char kArea[] = "settings";

// In front or not, as the test says; `resume` is the application coming
// back to the front.
class HandAppState final : public AppStateSource {
 public:
  // Fixed at true, so a test drives the model through resume() alone and does not move the
  // application to the back.
  bool inForeground() const override { return true; }
  void resume() { emit resumed(); }
};

// Answers the hand-off question as told, counting the questions.
class ScriptedHandoff final : public HandoffDialog {
 public:
  // The one answer serves every question put to this object. An empty optional can be scripted as
  // well as yes or no.
  explicit ScriptedHandoff(std::optional<bool> answer) : answer_(answer) {}
  // Finishes without a window or a wait. The texts are noted before the answer goes back, so a
  // test can check both how often the question came up and what followed from the answer.
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override {
    asked.push_back(texts);
    std::optional<bool> answer = answer_;
    co_return answer;
  }
  std::vector<HandoffDialogTexts> asked;

 private:
  std::optional<bool> answer_;
};

// Records the paste helper's starts.
class RecordingStarter final : public ProcessStarter {
 public:
  // Returns true without running a process, so the caller carries on as after a successful launch.
  // Detached and plain starts go to separate lists: the tests expect the "--watch" helper in the
  // first and the "--config" call in the second.
  bool startDetached(const QString& program, const QStringList& args) override {
    detached.push_back({program, args});
    return true;
  }
  void start(const QString& program, const QStringList& args) override { started.push_back({program, args}); }
  std::vector<std::pair<QString, QStringList>> detached;
  std::vector<std::pair<QString, QStringList>> started;
};

// Just the id and the name vary between servers. The protocol fixed here is what the connected row
// later shows, as in "Amsterdam · VLESS".
Server vless(const std::string& id, const std::string& name) {
  return Server::vless(
      {.id = id, .name = name, .address = "v.example", .port = 443, .uuid = "u", .security = "reality"});
}

// Builds the session and the view-model once, on first use, while page() makes a new harness on
// each call over that same model. A host answer or preference that must be there when they start
// has to be set before the first such call. The `stored` helper gives a key's saved JSON text, or
// "absent" when the key is gone, which is why strings are compared with their quotes included.
class SettingsScreenTest : public test::SessionTest {
 protected:
  // Runs before the session exists, so the session finds the two account slots in its preferences
  // when it is built. Slot-a is active; slot-b plays the other account in the tests about
  // ownership and auto-connect.
  SettingsScreenTest() {
    // Two slots; the second has an e-mail, the first only its client id.
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"client_id", "slot-a"}, {"email", ""}, {"label", ""}});
    list.push_back({{"client_id", "slot-b"}, {"email", " b@example.com "}, {"label", ""}});
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", "slot-a");
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", "slot-a");
    // Default answers under which connecting, stopping and changing the boot setting all succeed.
    // A test that needs a refusal replaces the one answer it cares about.
    host_.answerValue(QStringLiteral("prepare"), true);
    host_.answer(QStringLiteral("startVpn"), HostOutcome::ok());
    host_.answer(QStringLiteral("stopVpn"), HostOutcome::ok());
    host_.answer(QStringLiteral("setBootVpn"), HostOutcome::ok());
    // "0" is the service's "off". Tests rely on it when the switch has to fall back to the state
    // the service reports.
    host_.answerValue(QStringLiteral("getBootVpn"), QStringLiteral("0"));
    // These values reach the screen as "Current: 1.4.0 (120)" in the update row and as "1.4.0" in
    // the about dialog.
    host_.answerValue(QStringLiteral("appVersion"),
                      QVariantMap{{QStringLiteral("versionCode"), 120}, {QStringLiteral("versionName"), "1.4.0"}});
  }
  // The page goes first because its QML was handed a raw pointer to the model, and the model goes
  // next because it was built on the session.
  ~SettingsScreenTest() override {
    harness_.reset();
    model_.reset();
  }

  // Hides the base fixture's function of the same name and extends its result, so session() below
  // must be the one that builds the session for the recording starter to be used.
  AppSessionOptions sessionOptions() {
    AppSessionOptions s = test::SessionTest::sessionOptions();
    // The helper folder and the watcher's lock file lie inside the test's own directory, and
    // starts go to the recorder instead of the system.
    s.pasteHelper = {&starter_, dir_.filePath("bin"), dir_.filePath("watch.lock")};
    return s;
  }
  AppSession& session() {
    if (!session_) session_ = std::make_unique<AppSession>(sessionOptions());
    return *session_;
  }
  SettingsStore& repo() { return session().settings().settingsStore(); }

  // The answer counts on the first call only, when the model is made. Later calls return the same
  // model and ignore their argument, so a test that wants another answer must ask for it before
  // anything else calls model() or page().
  SettingsViewModel& model(std::optional<bool> handoffAnswer = false) {
    if (!model_) {
      model_ = std::make_unique<SettingsViewModel>(session());
      handoff_ = std::make_shared<ScriptedHandoff>(handoffAnswer);
      model_->setHandoffDialog(handoff_);
    }
    return *model_;
  }
  // Every call replaces the harness, so a reference or item kept from an earlier page is no longer
  // valid. The model is kept, and with it whatever state the test has already brought about.
  ViewHarness& page(QSize size = {460, 900}) {
    model();
    harness_ = std::make_unique<ViewHarness>(size);
    harness_->setViewModel("vm", model_.get());
    // QML load errors are printed with the failure, because otherwise the test would fail later on
    // a missing item with no hint of the cause.
    EXPECT_TRUE(harness_->loadQml("import Quillon.Settings\nSettingsPage { viewModel: vm }"))
        << harness_->errors().join('\n').toStdString();
    harness_->settle();
    return *harness_;
  }
  // Scrolls the list so `name` is in view.
  void scrollTo(const char* name) {
    // The assertion below leaves this helper, not the test: when the row or the list is missing,
    // the failure is recorded and the calling test goes on.
    QQuickItem* row = harness_->find(QString::fromLatin1(name));
    QQuickItem* list = harness_->find("settingsList");
    ASSERT_TRUE(row && list);
    // Measured against the list's content item, so the result does not depend on how far the list
    // is already scrolled.
    const qreal y = row->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    const qreal maxY = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
    // Leaves 40 pixels above the row and stays within the list's range. With content 1400 high in
    // a list 900 high the limit is 500: a row at 300 scrolls to 260, a row at 1200 stops at 500,
    // and a row at 20 gives 0.
    list->setProperty("contentY", std::min(maxY, std::max<qreal>(0, y - 40)));
    harness_->settle(100);
  }
  // A missing object yields a marker with its name instead of an empty string, so a failed
  // comparison says which item was not found.
  QString textOf(const char* name) {
    QObject* o = harness_->findObject(QString::fromLatin1(name));
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
  }
  // Connects with a fixed server and waits until the host says connected.
  void connectTo(const std::string& choice) {
    // The server has to be saved and the list built before it is chosen as the default, since
    // connect() is given no server and works from the stored choice.
    auto& servers = session().settings().serverRepository();
    test::waitFor(servers.load());
    test::waitFor(servers.save({vless("s1", "Amsterdam")}));
    test::waitFor(session().settings().servers().build());
    test::waitFor(session().settings().defaultServerId().set(std::optional<std::string>(choice)));
    test::waitFor(session().vpnController().connect());
    // Asking for the status here sets up the listening. The push below waits until the host has a
    // listener, so that the event has someone to reach.
    session().vpn().vpnStatus();
    test::spinUntil([&] { return host_.statusListeners() > 0; });
    host_.pushStatus(QStringLiteral("connected"));
    // A pushed event arrives through the event loop, so the helper returns once the session itself
    // reports the connection, not merely once the host has sent it.
    test::spinUntil([&] { return session().vpn().vpnStatus().get().value == VpnState::connected; });
  }
  void bootVpnLoaded() {
    model();
    // Tests wait for this first read before toggling or clearing the recorded calls; otherwise a
    // late first read could pass for the re-read they look for.
    ASSERT_TRUE(test::spinUntil([&] { return session().vpn().bootVpn().state().isReady(); }));
  }

  RecordingStarter starter_;
  std::shared_ptr<ScriptedHandoff> handoff_;
  std::unique_ptr<SettingsViewModel> model_;
  std::unique_ptr<ViewHarness> harness_;
};

// ---- Auto-connect on launch ----

TEST_F(SettingsScreenTest, ExclusiveAutoConnectClearsTheOtherSlotAndNamesIt) {
  // Both rows turn the flag on for slot-a; they differ in whether slot-b had it before. The
  // message is due only when something was really taken away from the other slot.
  const struct {
    bool otherHadIt;
    const char* snack;  // nothing when empty
  } cases[] = {
      {true, "Only one account can auto-connect the VPN on launch. Turned it off for: b@example.com"},
      {false, ""},
  };
  for (const auto& c : cases) {
    (void)repo().setFor(settings::kAutoConnectOnLaunch, "slot-b", c.otherHadIt);
    (void)repo().setFor(settings::kAutoConnectOnLaunch, "slot-a", false);
    // A fresh view-model for each case, so the spy starts at zero and nothing is carried over from
    // the case before. The shared model() is first made after the loop.
    SettingsViewModel vm(session());
    QSignalSpy snacks(vm.screen(), &ScreenChannel::messageRequested);
    test::waitFor(vm.autoConnectToggled(true));
    EXPECT_TRUE(repo().getFor(settings::kAutoConnectOnLaunch, "slot-a"));
    EXPECT_FALSE(repo().getFor(settings::kAutoConnectOnLaunch, "slot-b"));
    ASSERT_NE(vm.switchNamed("autoConnect"), nullptr);
    EXPECT_TRUE(vm.switchNamed("autoConnect")->on());
    // Tests the first character: an empty text means that no message at all may appear, not that
    // an empty one is shown.
    if (*c.snack) {
      ASSERT_EQ(snacks.size(), 1);
      EXPECT_EQ(snacks.at(0).at(0).toString(), c.snack);
    } else {
      EXPECT_EQ(snacks.size(), 0);
    }
  }
  // Off touches only the active slot.
  (void)repo().setFor(settings::kAutoConnectOnLaunch, "slot-b", true);
  // Switching off must not apply the one-account rule. Slot-b was given the flag just above and
  // has to keep it.
  test::waitFor(model().autoConnectToggled(false));
  EXPECT_FALSE(repo().getFor(settings::kAutoConnectOnLaunch, "slot-a"));
  EXPECT_TRUE(repo().getFor(settings::kAutoConnectOnLaunch, "slot-b"));
}

// The active slot is slot-a while slot-b is recorded as the tunnel's owner, and this mismatch is
// what raises the question. Declining it refuses the take-over of the tunnel but not the saved
// preference.
TEST_F(SettingsScreenTest, AutoConnectWhileAnotherSlotOwnsTheTunnelOffersTheHandoff) {
  connectTo("s1");
  test::waitFor(AccountSlots(repo()).setVpnOwnerSlot(std::optional<std::string>("slot-b")));
  // connectTo() has already made the host record a startVpn, so the check below compares with this
  // count instead of zero. Nothing has stopped the tunnel, so stopVpn can be compared with zero.
  const int startsBefore = host_.count(QStringLiteral("startVpn"));
  test::waitFor(model(false).autoConnectToggled(true));
  ASSERT_EQ(handoff_->asked.size(), 1u);
  // Declined: the tunnel stays as it is and the flag stays on.
  EXPECT_EQ(host_.count(QStringLiteral("startVpn")), startsBefore);
  EXPECT_EQ(host_.count(QStringLiteral("stopVpn")), 0);
  EXPECT_TRUE(repo().getFor(settings::kAutoConnectOnLaunch, "slot-a"));
}

// ---- Boot VPN ----

TEST_F(SettingsScreenTest, BootVpnOnConnectsEnablesAndTurnsLaunchOnBootOn) {
  connectTo("s1");
  // The host now says that the tunnel is down although "connected" was pushed before, so turning
  // the boot setting on has to connect first.
  host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("disconnected"));
  // With no owner recorded there is no other account to take the tunnel from, so the toggle runs
  // through without a hand-off.
  test::waitFor(AccountSlots(repo()).setVpnOwnerSlot(std::nullopt));
  // Drops the startVpn made by connectTo(); the order checked below must hold just the calls that
  // the toggle causes.
  host_.clearCalls();
  bootVpnLoaded();
  QSignalSpy snacks(model().screen(), &ScreenChannel::messageRequested);
  test::waitFor(model().bootVpnToggled(true));
  std::vector<QString> order;
  // Picks the three calls whose order matters and passes over the reads in between, so an extra
  // status query does not break the test.
  for (const auto& call : host_.calls()) {
    if (call.method == "startVpn" || call.method == "setBootVpn" || call.method == "setLaunchOnBoot")
      order.push_back(call.method);
  }
  EXPECT_EQ(order, (std::vector<QString>{"startVpn", "setBootVpn", "setLaunchOnBoot"}));
  EXPECT_EQ(host_.callsOf(QStringLiteral("setBootVpn")).front().args.value("enabled"), true);
  EXPECT_TRUE(session().settings().launchOnBoot().value());
  EXPECT_EQ(stored("quilvpn.app.launch_on_boot.v1"), "true");
  // The busy flag must be down again once the task has finished, or the setting would still count
  // as being changed.
  EXPECT_FALSE(session().vpn().bootVpnBusy().get());
  EXPECT_EQ(snacks.size(), 0);

  // Off leaves "Launch at system startup" on and starts nothing.
  host_.clearCalls();
  // The two settings are tied in one direction: turning boot VPN on brings launch on boot with it,
  // turning it off leaves that as it is.
  test::waitFor(model().bootVpnToggled(false));
  EXPECT_EQ(host_.count(QStringLiteral("startVpn")), 0);
  EXPECT_EQ(host_.callsOf(QStringLiteral("setBootVpn")).front().args.value("enabled"), false);
  EXPECT_TRUE(session().settings().launchOnBoot().value());
}

// Slot-b owns a running tunnel and the user says no. The refusal has to end the whole change: no
// host write, no stop, no launch on boot, and no message, since the user made the choice.
TEST_F(SettingsScreenTest, DeclinedBootVpnHandoffRevertsQuietly) {
  connectTo("s1");
  test::waitFor(AccountSlots(repo()).setVpnOwnerSlot(std::optional<std::string>("slot-b")));
  host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("connected"));
  bootVpnLoaded();
  // Taken before the calls are cleared, to show at the end that a first read had happened. Any
  // getBootVpn counted after the clearing is therefore a new read caused by the declined toggle.
  const int reads = host_.count(QStringLiteral("getBootVpn"));
  host_.clearCalls();
  // The model was already made by bootVpnLoaded() with the default answer, which is also false, so
  // the argument here changes nothing.
  QSignalSpy snacks(model(false).screen(), &ScreenChannel::messageRequested);
  test::waitFor(model().bootVpnToggled(true));
  EXPECT_EQ(handoff_->asked.size(), 1u);
  EXPECT_EQ(host_.count(QStringLiteral("setBootVpn")), 0);
  EXPECT_EQ(host_.count(QStringLiteral("stopVpn")), 0);
  EXPECT_FALSE(session().settings().launchOnBoot().value());
  EXPECT_EQ(snacks.size(), 0);
  EXPECT_FALSE(session().vpn().bootVpnBusy().get());
  // The switch shows the service's state, read again.
  EXPECT_TRUE(test::spinUntil([&] { return host_.count(QStringLiteral("getBootVpn")) >= 1; }));
  EXPECT_GE(reads, 1);
  ASSERT_NE(model().switchNamed("bootVpn"), nullptr);
  // The host still answers "0", so the re-read puts the switch back to off even though the toggle
  // asked for on.
  EXPECT_FALSE(model().switchNamed("bootVpn")->on());
}

// Here the tunnel is up and owned by the active slot, so neither a hand-off nor a connect gets in
// the way and the host's refusal of setBootVpn is the one thing that goes wrong.
TEST_F(SettingsScreenTest, AHelperFailureShowsTheFailureAndRereadsTheRealState) {
  connectTo("s1");
  host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("connected"));
  test::waitFor(AccountSlots(repo()).setVpnOwnerSlot(std::optional<std::string>("slot-a")));
  host_.answer(QStringLiteral("setBootVpn"), HostOutcome::error(QStringLiteral("boot_vpn_failed")));
  page();
  bootVpnLoaded();
  host_.clearCalls();
  QSignalSpy snacks(model().screen(), &ScreenChannel::messageRequested);
  scrollTo("bootVpnRow");
  // Goes through the real switch instead of the model, because a click may flip the control before
  // the host has answered, and the test has to see it come back.
  harness_->click(harness_->find("bootVpnRowSwitch"));
  ASSERT_TRUE(harness_->waitFor([&] { return snacks.size() == 1; }));
  EXPECT_EQ(snacks.at(0).at(0).toString(),
            "Could not save the setting. Check the VPN connection and system helper, then try again.");
  EXPECT_TRUE(harness_->waitFor([&] { return host_.count(QStringLiteral("getBootVpn")) >= 1; }));
  // The row has to be usable again before its switch is judged; during the re-read it need not
  // show the final state yet.
  EXPECT_TRUE(harness_->waitFor([&] { return model().bootVpnUsable(); }));
  // Launch on boot follows a successful change only, so a failed one must leave it off.
  EXPECT_FALSE(session().settings().launchOnBoot().value());
  harness_->settle();
  // The switch is back to the service's "off".
  EXPECT_FALSE(harness_->findObject("bootVpnRowSwitch")->property("checked").toBool());
  scrollTo("bootVpnRow");
  harness_->savePng(kArea, "boot-vpn-failed");
}

// ---- Switches ----

// Each switch row is its holder's: a click stores the change, and a change
// stored elsewhere shows on the row.
TEST_F(SettingsScreenTest, ASwitchRowStoresItsClickAndFollowsItsHolder) {
  // Each case pairs a reader and a writer of one holder with the row's name. The writer bypasses
  // the page, which makes it possible to test the way from the holder to the row apart from the
  // way from the click to the holder.
  SettingsServices& st = session().settings();
  struct Case {
    const char* name;
    std::function<bool()> stored;
    std::function<QCoro::Task<void>(bool)> store;
  };
  const Case cases[] = {
      {"launchMinimized", [&] { return bool(st.launchMinimized().value()); },
       [&](bool on) { return st.launchMinimized().set(on); }},
      {"showTray", [&] { return bool(st.showNotification().value()); },
       [&](bool on) { return st.showNotification().set(on); }},
      {"killSwitch", [&] { return bool(st.killSwitch().value()); }, [&](bool on) { return st.killSwitch().set(on); }},
      {"remoteAutostart", [&] { return bool(st.remoteAccessAutoStart().value()); },
       [&](bool on) { return st.remoteAccessAutoStart().set(on); }},
  };
  page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The objects are named by a rule: "killSwitch" gives the row "killSwitchRow" and the toggle
    // "killSwitchRowSwitch". A new case works only if its row follows it.
    const std::string row = std::string(c.name) + "Row";
    scrollTo(row.c_str());
    QQuickItem* toggle = harness_->find(QString::fromStdString(row + "Switch"));
    ASSERT_NE(toggle, nullptr);
    // Read instead of assumed, so the case works for settings that start on as well as for those
    // that start off.
    const bool before = c.stored();
    EXPECT_EQ(toggle->property("checked").toBool(), before);
    harness_->click(toggle);
    ASSERT_TRUE(harness_->waitFor([&] { return c.stored() != before; }));
    EXPECT_TRUE(harness_->waitFor([&] { return toggle->property("checked").toBool() != before; }));
    // Writes the first value back from outside the page. This tests the second direction and also
    // leaves the setting as it was for the rest of the test.
    test::waitFor(c.store(before));
    EXPECT_TRUE(harness_->waitFor([&] { return toggle->property("checked").toBool() == before; }));
  }
  // An unknown name gives null instead of some default switch, so callers have to check the
  // pointer before using it.
  EXPECT_EQ(model().switchNamed("noSuchSwitch"), nullptr);
  EXPECT_TRUE(harness_->errors().isEmpty()) << harness_->errors().join('\n').toStdString();
}

// ---- Paste helper ----

TEST_F(SettingsScreenTest, APasteFormatChangeSendsBothFormats) {
  // Puts a stub with the owner's execute permission at the path where the helper is expected. Its
  // content does not matter, since the recorder does not run it.
  QDir().mkpath(dir_.filePath("bin"));
  QFile helper(dir_.filePath("bin/ql_paste_helper"));
  ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
  helper.write("#!/bin/sh\n");
  helper.close();
  helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Sets the image format first, because a change of one format must send both and the first case
  // below changes only the text format.
  test::waitFor(session().settings().appSettings().setPasteImageFormat("png"));

  const struct {
    const char* kind;
    const char* value;
    // The image format comes before the text format. The cases build on each other: the first
    // gives png and md, and the second replaces png with jpg while md is still the value stored by
    // the first, so their order must be kept.
    QStringList args;  // none: nothing run
  } cases[] = {
      {"text", "md", {"--config", "png", "md"}},
      {"image", "jpg", {"--config", "jpg", "md"}},
      {"image", "", {}},  // an empty choice is ignored
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the count shows the starts of this one choice and the ignored
    // empty choice can be told from an earlier start.
    starter_.started.clear();
    test::waitFor(model().pasteFormatChosen(QString::fromLatin1(c.kind), QString::fromLatin1(c.value)));
    if (c.args.isEmpty()) {
      EXPECT_TRUE(starter_.started.empty()) << c.kind;
      continue;
    }
    ASSERT_EQ(starter_.started.size(), 1u) << c.kind << " " << c.value;
    EXPECT_EQ(starter_.started[0].first, dir_.filePath("bin/ql_paste_helper"));
    EXPECT_EQ(starter_.started[0].second, c.args);
  }
  EXPECT_EQ(stored("quilvpn.app.paste_text_fmt.v1"), "\"md\"");
  EXPECT_EQ(stored("quilvpn.app.paste_image_fmt.v1"), "\"jpg\"");
}

TEST_F(SettingsScreenTest, PasteAsFileOnStartsAWatcherEachTime) {
  // The second "on" repeats a value that is already stored, yet it must start the helper again and
  // not be skipped as no change.
  for (int i = 0; i < 2; ++i) test::waitFor(model().pasteAsFileToggled(true));
  ASSERT_EQ(starter_.detached.size(), 2u);
  EXPECT_EQ(starter_.detached[1].second, QStringList{"--watch"});
  test::waitFor(model().pasteAsFileToggled(false));
  EXPECT_EQ(stored("quilvpn.app.paste_as_file.v1"), "false");
  // Turning the setting off is just stored: the count stays at two, so no further detached process
  // is launched.
  EXPECT_EQ(starter_.detached.size(), 2u);
}

// ---- Language, theme, ad blocking, camera ----

TEST_F(SettingsScreenTest, LanguageSheetMarksTheSystemRowOrTheStoredLanguage) {
  // An empty string and a null differ in this table: "" stands for the system row, whose value is
  // empty, while null means that no row may be marked.
  const struct {
    std::optional<std::string> stored;
    const char* marked;  // the row's value, or nothing marked when null
    const char* label;
  } cases[] = {
      {std::nullopt, "", "System language"},
      {"de", "de", "Deutsch"},
      {"nl", nullptr, "nl"},  // a code the catalogue lacks: nothing marked, named by itself
  };
  for (const auto& c : cases) {
    test::waitFor(session().settings().appLocale().set(c.stored));
    const QVariantList rows = model().languageRows();
    ASSERT_GE(rows.size(), 16);
    EXPECT_EQ(rows[0].toMap().value("value").toString(), "");
    // Collects every marked row instead of stopping at the first, so two marks at once fail the
    // comparison as well.
    QStringList marked;
    for (const QVariant& row : rows)
      if (row.toMap().value("selected").toBool()) marked << row.toMap().value("value").toString();
    if (c.marked) {
      EXPECT_EQ(marked, QStringList{QString::fromLatin1(c.marked)}) << c.label;
    } else {
      EXPECT_TRUE(marked.isEmpty()) << c.label;
    }
    EXPECT_EQ(model().languageLabel(), c.label);
  }
  // The last case left "nl" stored, so the page opens on a language without a row of its own.
  // Choosing the system row from there must remove the key, not store an empty code.
  auto& h = page();
  h.click(h.find("languageRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("languageSheet")->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "language-sheet-unknown-code");
  // The system row: the key goes.
  h.click(h.find("languageSheetRow_0"));
  ASSERT_TRUE(h.waitFor([&] { return !session().settings().appLocale().value().has_value(); }));
  EXPECT_EQ(stored("quilvpn.app.locale.v1"), "absent");
}

// The sheet is opened again after the language changed under it twice: it
// lists every language each time, not only the row it had kept.
TEST_F(SettingsScreenTest, LanguageSheetListsEveryLanguageAfterTwoChanges) {
  auto& h = page();
  // The position is looked up anew for every choice, since the sheet's rows are addressed by index
  // and the model is asked again after each change of language. A missing code gives -1, which
  // choose() rejects.
  const auto rowOf = [&](const char* code) {
    const QVariantList rows = model().languageRows();
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].toMap().value("value").toString() == QLatin1String(code)) return i;
    return -1;
  };
  const auto open = [&] {
    h.click(h.find("languageRow"));
    EXPECT_TRUE(h.waitFor([&] { return h.findObject("languageSheet")->property("opened").toBool(); }));
    h.settle();
  };
  const auto choose = [&](const char* code) {
    const int row = rowOf(code);
    ASSERT_GE(row, 0) << code;
    QQuickItem* list = h.find("languageSheetList");
    // The wanted row can lie outside the visible part of the sheet, so it is brought into view
    // before the click.
    QMetaObject::invokeMethod(list, "showRow", Q_ARG(QVariant, row));
    h.settle();
    h.click(h.find(QStringLiteral("languageSheetRow_%1").arg(row)));
    ASSERT_TRUE(h.waitFor([&] {
      // Waits for the sheet to be gone as well as for the stored code, so that the next open()
      // starts from a closed sheet.
      return session().settings().appLocale().value() == std::optional<std::string>(code) &&
             !h.findObject("languageSheet")->property("visible").toBool();
    })) << code;
    // As the root view follows the stored language: every text switches.
    h.localization().setLanguage(LocaleCode{code, {}, {}});
    h.settle();
  };
  open();
  choose("ru");
  open();
  choose("en");
  open();
  h.savePng(kArea, "language-sheet-third-open");
  QQuickItem* list = h.find("languageSheetList");
  // The number of entries alone would not reveal a list that has shrunk on screen, so the height
  // is checked too: with rows 48 high, the list must be at least 144 high.
  EXPECT_EQ(list->property("count").toInt(), model().languageRows().size());
  QQuickItem* first = h.find("languageSheetRow_0");
  ASSERT_NE(first, nullptr);
  EXPECT_GE(list->height(), 3 * first->height()) << "the sheet shows one row";
}

// For both settings the absence of the key stands for the default. Going back to the system theme
// removes the key, and picking the ad-block mode already in force must not create one.
TEST_F(SettingsScreenTest, ThemeAndAdBlockSheetsStoreOnlyRealChoices) {
  auto& h = page();
  h.click(h.find("themeRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("themeSheet")->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "theme-sheet");
  h.click(h.find("themeSheetRow_2"));  // dark
  ASSERT_TRUE(h.waitFor([&] { return stored("quilvpn.app.theme_mode.v1") == "\"dark\""; }));
  EXPECT_EQ(textOf("themeRowSubtitle"), "Dark");
  model().chooseTheme("system");
  ASSERT_TRUE(h.waitFor([&] { return stored("quilvpn.app.theme_mode.v1") == "absent"; }));
  h.settle();

  scrollTo("adBlockRow");
  h.click(h.find("adBlockRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("adBlockSheet")->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "ad-block-sheet");
  // The current mode stores nothing.
  h.click(h.find("adBlockSheetRow_0"));
  // Nothing is expected to happen, so there is no condition to wait for. The short pause gives an
  // unwanted write time to show up.
  h.settle(100);
  EXPECT_EQ(stored("quilvpn.routing.ad_block.v1"), "absent");
  // Chosen through the model, not the sheet, to show that a different mode is stored and that the
  // row's subtitle follows.
  model().chooseAdBlock("adguardDns");
  ASSERT_TRUE(h.waitFor([&] { return stored("quilvpn.routing.ad_block.v1") == "\"adguardDns\""; }));
  EXPECT_EQ(textOf("adBlockRowSubtitle"), "AdGuard DNS");
}

TEST_F(SettingsScreenTest, CamerasAreAskedOnceAndAMissingStoredOneShowsByName) {
  int asked = 0;
  // A query that throws counts as an answer with no cameras. That empty answer is kept as well, so
  // neither the second call nor the dialog asks again.
  model().setCameraQuery([&]() -> std::vector<CameraDevice> {
    ++asked;
    throw std::runtime_error("no camera service");
  });
  test::waitFor(session().settings().appSettings().setDefaultCameraName("Old USB cam"));
  EXPECT_TRUE(model().cameraChoices().isEmpty());
  EXPECT_TRUE(model().cameraChoices().isEmpty());
  EXPECT_EQ(asked, 1);
  // The stored name is shown as it is when no device in the list matches it, so the user still
  // sees what was chosen.
  EXPECT_EQ(model().defaultCameraLabel(), "Old USB cam");

  auto& h = page();
  scrollTo("defaultCameraRow");
  h.click(h.find("defaultCameraRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("cameraDialog")->property("opened").toBool(); }));
  EXPECT_TRUE(h.find("cameraNone")->isVisible());
  h.settle();
  h.savePng(kArea, "camera-dialog-none");
  // The system choice clears the stored name, so the key goes instead of holding an empty text.
  h.click(h.find("cameraSystem"));
  ASSERT_TRUE(h.waitFor([&] { return stored("camera_default_name") == "absent"; }));
  EXPECT_EQ(asked, 1);
}

TEST_F(SettingsScreenTest, CamerasAreLabelledByLens) {
  // The lens word becomes a prefix: "front" with "Integrated" gives "Front — Integrated". The
  // setting keeps the bare device name, and the label of the default camera is found by matching
  // that name in this list.
  model().setCameraQuery([] { return std::vector<CameraDevice>{{"Integrated", "front"}, {"Logi C920", "external"}}; });
  test::waitFor(session().settings().appSettings().setDefaultCameraName("Logi C920"));
  const QVariantList cams = model().cameraChoices();
  ASSERT_EQ(cams.size(), 2);
  EXPECT_EQ(cams[0].toMap().value("label").toString(), "Front — Integrated");
  EXPECT_EQ(model().defaultCameraLabel(), "External — Logi C920");
}

// ---- Rows that depend on the tunnel ----

TEST_F(SettingsScreenTest, TheConnectedServerRowNamesTheServerInUse) {
  auto& h = page();
  // The page is built before the connection is made, so the row has to appear by following the
  // tunnel's state, not by being right at load time.
  EXPECT_FALSE(h.find("connectedServerRow")->isVisible());
  connectTo("s1");
  ASSERT_TRUE(h.waitFor([&] { return h.find("connectedServerRow")->isVisible(); }));
  EXPECT_EQ(textOf("connectedServerRowSubtitle"), "Amsterdam · VLESS");
  h.savePng(kArea, "settings-top-connected");
  // Connects anew with the direct choice, which has no server entry behind it. The row must then
  // show a dash and not keep the name "Amsterdam" from the connection before.
  test::waitFor(session().settings().defaultServerId().set(std::optional<std::string>("__direct__")));
  test::waitFor(session().vpnController().connect());
  host_.pushStatus(QStringLiteral("connected"));
  test::spinTurns(10);
  EXPECT_TRUE(h.waitFor([&] { return textOf("connectedServerRowSubtitle") == "—"; }));
}

// ---- Update check ----

TEST_F(SettingsScreenTest, UpdateCheckReportsEachAnswer) {
  auto& h = page();
  // The version arrives from the host after the page has loaded; the subtitle checks below need it
  // to be there.
  ASSERT_TRUE(h.waitFor([&] { return model().versionName() == "1.4.0"; }));
  UpdateInfo beta;
  beta.versionName = "1.5.0";
  beta.versionCode = 150;
  beta.isBeta = true;
  UpdateInfo same;
  same.versionName = "1.4.0";
  // A null status skips the comparison of texts for the failed check. Its message is only required
  // to be non-empty, which is checked right after the loop, while the failed case is still the
  // latest one.
  const struct {
    std::optional<UpdateInfo> latest;
    const char* status;
    const char* offered;
    const char* png;
  } cases[] = {
      {beta, "Version 1.5.0 (beta) available", "1.5.0", "update-offered-beta"},
      {same, "You have the latest version", "", "update-up-to-date"},
      {std::nullopt, nullptr, "", "update-check-failed"},
  };
  for (const auto& c : cases) {
    updates_.latest = c.latest;
    test::waitFor(model().checkForUpdates());
    if (c.status) {
      EXPECT_EQ(model().updateStatus(), c.status);
    }
    // A later answer must withdraw the earlier offer: after the beta, both the equal version and
    // the failure leave no version offered and the button hidden.
    EXPECT_EQ(model().offeredVersion(), c.offered);
    h.settle(100);
    EXPECT_EQ(h.find("installUpdateButton")->isVisible(), *c.offered != '\0');
    if (*c.offered) {
      EXPECT_EQ(textOf("installUpdateButton"), "Download and install 1.5.0");
    }
    // The subtitle can hold further lines after the current version, so only its first line is
    // compared.
    EXPECT_EQ(textOf("updateRowSubtitle").split('\n').first(), "Current: 1.4.0 (120)");
    scrollTo("updateRow");
    h.savePng(kArea, c.png);
  }
  EXPECT_FALSE(model().updateStatus().isEmpty());
  std::vector<UpdateInfo> installed;
  // The installer is replaced by a recorder, so the click ends here and the test can see which
  // version it was handed.
  model().setUpdateInstaller([&](UpdateInfo info) { installed.push_back(info); });
  // The loop ended with a failed check and thus without an offer, so the beta has to be found
  // again before there is a button to click.
  updates_.latest = beta;
  test::waitFor(model().checkForUpdates());
  h.settle(100);
  h.click(h.find("installUpdateButton"));
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].versionName, "1.5.0");
}

// ---- Sync reset ----

TEST_F(SettingsScreenTest, ResetSyncAsksThenResetsTheActiveSlot) {
  auto& h = page();
  scrollTo("resetSyncRow");
  // Cancel comes first. No reset may be recorded after it, so the single one counted after the
  // second round comes from the confirmation.
  for (bool confirm : {false, true}) {
    h.click(h.find("resetSyncRow"));
    ASSERT_TRUE(h.waitFor([&] { return h.findObject("resetSyncDialog") != nullptr; }));
    h.settle();
    if (!confirm) h.savePng(kArea, "reset-sync-dialog");
    QObject* dialog = h.findObject("resetSyncDialog");
    QQuickItem* button = nullptr;
    // The buttons are looked up inside this dialog because names such as "confirm" and "cancel"
    // are too general for a search of the whole page. If several match, the last one is taken.
    for (auto* item : dialog->findChildren<QQuickItem*>(confirm ? "confirm" : "cancel")) button = item;
    ASSERT_TRUE(button);
    h.click(button);
    if (confirm) {
      ASSERT_TRUE(h.waitFor([&] { return server("slot-a") && server("slot-a")->count("resetSyncIndex") == 1; }));
      ASSERT_TRUE(h.waitFor([&] { return h.findObject("settingsSnackBar")->property("visible").toBool(); }));
      h.settle();
      h.savePng(kArea, "reset-sync-done");
    } else {
      h.settle(200);
      // The slot may have no server at all before something has contacted it, which also proves
      // that no reset was sent.
      EXPECT_TRUE(!server("slot-a") || server("slot-a")->count("resetSyncIndex") == 0);
    }
  }
}

// ---- The page ----

TEST_F(SettingsScreenTest, ThePageShowsEverySectionAndItsDialogs) {
  // Walks through the page in one go, so each dialog must be closed, or known to be on top, before
  // the next row is clicked.
  auto& h = page();
  EXPECT_EQ(textOf("settingsTitle"), "Settings");
  EXPECT_EQ(textOf("killSwitchRowTitle"), "Kill switch");
  EXPECT_TRUE(textOf("killSwitchRowSubtitle").contains("not blocked"));
  h.savePng(kArea, "settings-top");
  for (const char* row : {"pasteAsFileRow", "killSwitchRow", "remoteAutostartRow", "aboutRow"}) {
    scrollTo(row);
    h.savePng(kArea, std::string("settings-at-").append(row).c_str());
  }
  // A switch writes through its holder.
  scrollTo("killSwitchRow");
  h.click(h.find("killSwitchRowSwitch"));
  ASSERT_TRUE(h.waitFor([&] { return stored("quilvpn.routing.kill_switch.v1") == "true"; }));

  scrollTo("aboutRow");
  h.click(h.find("aboutRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("aboutDialog")->property("opened").toBool(); }));
  EXPECT_EQ(textOf("aboutVersion"), "1.4.0");
  h.settle();
  h.savePng(kArea, "about-dialog");
  h.click(h.find("aboutLink_0"));
  // The link is opened by a call to the host, so the test reads the address from the recorded call
  // and no browser is involved.
  ASSERT_TRUE(h.waitFor([&] { return host_.count(QStringLiteral("openUrl")) == 1; }));
  EXPECT_EQ(host_.callsOf(QStringLiteral("openUrl"))[0].args.value("url").toString(),
            "https://site.test/app-privacy-policy");
  // Its two buttons: the components' licences over it, then Close.
  EXPECT_EQ(h.findObject("aboutViewLicenses")->property("text").toString(), "View licenses");
  EXPECT_EQ(h.findObject("aboutClose")->property("text").toString(), "Close");
  h.click(h.find("aboutViewLicenses"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("licensesDialog")->property("opened").toBool(); }));
  EXPECT_EQ(h.findObject("licensesDialog")->property("title").toString(), "Licenses");
  EXPECT_TRUE(h.findObject("licence_0"));
  h.settle();
  h.savePng(kArea, "about-licenses");
  h.click(h.find("licensesClose"));
  ASSERT_TRUE(h.waitFor([&] { return !h.findObject("licensesDialog")->property("visible").toBool(); }));
  // The licences lie over the about dialog; closing them must bring the user back to it and not
  // close both.
  EXPECT_TRUE(h.findObject("aboutDialog")->property("opened").toBool());
  h.click(h.find("aboutClose"));
  ASSERT_TRUE(h.waitFor([&] { return !h.findObject("aboutDialog")->property("visible").toBool(); }));
  h.settle();

  scrollTo("howItWorksRow");
  h.click(h.find("howItWorksRow"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("howItWorksDialog")->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "how-it-works");
}

// The quick routing controls sit in the VPN section, centred and at most
// 640 wide, over the screen's own model: a pick there is stored.
TEST_F(SettingsScreenTest, TheRoutingControlsRowIsCentredInTheVpnSection) {
  for (const int width : {719, 1100}) {
    SCOPED_TRACE(width);
    auto& h = page({width, 900});
    QQuickItem* controls = h.find("quickRoutingControls");
    QQuickItem* list = h.find("settingsList");
    ASSERT_TRUE(controls && list);
    EXPECT_TRUE(controls->isVisible());
    // Compares the object itself, not its values: a second model with equal content would look
    // right but would not pass its picks to this screen.
    EXPECT_EQ(controls->property("model").value<QObject*>(), model().routingControls());
    // The width follows the list less 32 until it reaches the cap: a list 600 wide gives 568,
    // while one 700 wide would give 668 and is held at 640.
    EXPECT_DOUBLE_EQ(controls->width(), std::min<qreal>(list->width() - 32, 640));
    const QPointF centre = controls->mapToItem(list, QPointF(controls->width() / 2, 0));
    EXPECT_NEAR(centre.x(), list->width() / 2, 1.0);
    // Between the split-tunnel row and the Russian zones switch.
    const auto yOf = [&](const char* name) { return h.find(QString::fromLatin1(name))->mapToItem(list, {0, 0}).y(); };
    EXPECT_LT(yOf("splitRow"), yOf("quickRoutingControls"));
    EXPECT_LT(yOf("quickRoutingControls"), yOf("ruWideDomainsRow"));
    for (const char* part : {"allTrafficPicker", "ruExceptionSection"}) EXPECT_NE(h.find(part), nullptr) << part;
    scrollTo("quickRoutingControls");
    h.savePng(kArea, QStringLiteral("settings-routing-controls-%1").arg(width).toStdString().c_str());
  }
  // Picks on the model that the page's controls were shown to use; the choice has to arrive in the
  // session's routing settings as the default server.
  model().routingControlsModel().pickAllTraffic(QStringLiteral("__auto_all__"));
  ASSERT_TRUE(test::spinUntil([&] {
    return session().settings().routingSettings().getDefaultServerId() == std::optional<std::string>("__auto_all__");
  }));
}

// The battery exemption may change in the system's settings while the
// window is away: each return to the front asks again at once and 1.5 s
// later; before the page is shown nothing is asked.
TEST_F(SettingsScreenTest, TheBatteryRowIsAskedAgainOnEveryReturnToTheFront) {
  // The counts are exact on purpose: none before the page, one when it is shown, a second at the
  // return and a third after the delay. An extra question anywhere fails the test.
  HandAppState front;
  model().setAppState(front);
  const QString method = QStringLiteral("isIgnoringBatteryOptimizations");
  host_.answerValue(method, false);
  front.resume();
  test::spinTurns(5);
  EXPECT_EQ(host_.count(method), 0);

  auto& h = page();
  ASSERT_TRUE(h.waitFor([&] { return model().batteryState() == "off"; }));
  EXPECT_EQ(host_.count(method), 1);

  host_.answerValue(method, true);  // granted in the system's settings meanwhile
  front.resume();
  ASSERT_TRUE(h.waitFor([&] { return model().batteryState() == "ok"; }));
  EXPECT_EQ(host_.count(method), 2);
  // Stops one millisecond short of the delay to show that the second question does not come early;
  // the next millisecond releases it. The timers are advanced by hand, so no real time has to
  // pass.
  timers_.advance(SettingsViewModel::kBatteryRecheckMs - 1);
  test::spinTurns(5);
  EXPECT_EQ(host_.count(method), 2);
  timers_.advance(1);
  ASSERT_TRUE(h.waitFor([&] { return host_.count(method) == 3; }));
  scrollTo("batteryRow");
  EXPECT_EQ(textOf("batteryRowSubtitle"), "Disabled for Quillon Link — background is not throttled, the VPN stays up");
  h.savePng(kArea, "battery-after-resume");
}

TEST_F(SettingsScreenTest, AnEmptyVersionShowsADashInAbout) {
  // Has to replace the fixture's answer before model() is first called, or the version "1.4.0"
  // could already have been read.
  host_.answer(QStringLiteral("appVersion"), HostOutcome::missing());
  QSignalSpy about(&model(), &SettingsViewModel::aboutReady);
  model().requestAbout();
  // wait() succeeds on a signal sent while it is running, so the answer has to come later through
  // the event loop and not from within requestAbout().
  ASSERT_TRUE(about.wait(3000));
  EXPECT_EQ(about.at(0).at(0).toString(), "—");
}

}  // namespace
}  // namespace ql
