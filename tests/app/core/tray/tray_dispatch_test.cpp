// The host's calls on "quilvpn/tray" as the fake host makes them, through
// the session's table of host calls to the bridge: what each call does to
// the tunnel, the slots, the file servers, the window and the quick actions,
// and what the host gets back.
#include "app/core/accounts/account_slots.h"
#include "app/core/models/server.h"
#include "app/core/storage/server_repository.h"
#include "tests/app/core/tray/tray_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace ql::test {
namespace {

// A table of host calls is run through one parameterized test. A row prepares the fixture, names a
// method and its arguments, and checks the outcome together with what was recorded. Around the
// call, the test builds the bridge, lets prepared work settle and clears the host calls and
// events, so those two records cover the call alone. Snacks, tool records and file server counts
// are not cleared, so anything prepare adds to them shows up in check. Callbacks take the base
// fixture, since the derived one is declared later, and rows that need canConnect cast down to it.
struct DispatchCase {
  const char* name;
  std::function<void(TrayTest&)> prepare;
  QString method;
  QVariantMap args;
  std::function<void(TrayTest&, const HostOutcome&)> check;
};

// The parameterized test creates its fixture as this class, which is what makes the downcasts in
// the table valid. Its helper is public because the table's lambdas are not members.
class TrayDispatch : public TrayTest, public ::testing::WithParamInterface<DispatchCase> {
 public:
  // One fixed server, and a host that accepts starts and stops.
  void canConnect() {
    const Server exit = Server::vless({.id = "exit", .name = "Exit", .address = "127.0.0.1", .port = 443, .uuid = "u"});
    auto& servers = session().settings().serverRepository();
    ql::test::waitFor(servers.load());
    ql::test::waitFor(servers.save({exit}));
    // Set after the save, so the default id names a server that is already stored.
    ql::test::waitFor(session().settings().defaultServerId().set("exit"));
    host().answerValue(QStringLiteral("prepare"), true);
    host().answer(QStringLiteral("startVpn"), HostOutcome::ok());
    host().answer(QStringLiteral("stopVpn"), HostOutcome::ok());
  }
};

// Built before any test runs, so a row holds only plain values and functions; a fixture is touched
// only when the test body calls them.
const std::vector<DispatchCase> kCases = {
    {"ToggleForAnotherSlotMakesItActiveAndConnectsIt",
     [](TrayTest& t) {
       static_cast<TrayDispatch&>(t).canConnect();
       t.pushStatus("disconnected");
     },
     "toggle",
     {{"clientId", "slot-b"}},
     [](TrayTest& t, const HostOutcome& out) {
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       EXPECT_EQ(AccountSlots(t.repo()).getOrCreateClientId(), "slot-b");
       // The active slot is checked twice, once in the stored settings and once in the session's
       // live value, which have to agree.
       EXPECT_EQ(t.session().settings().activeSlotId().get(), "slot-b");
       ASSERT_EQ(t.host().count("startVpn"), 1);
       // The start already carries slot-b, so the switch of slots takes effect before the tunnel
       // is started.
       EXPECT_EQ(t.host().callsOf("startVpn")[0].args.value("ownerSlot").toString(), "slot-b");
       EXPECT_EQ(AccountSlots(t.repo()).getVpnOwnerSlot(), "slot-b");
     }},
    {"ToggleForASlotWhileAnotherSlotsTunnelRunsOnlyMakesItActive",
     [](TrayTest& t) {
       static_cast<TrayDispatch&>(t).canConnect();
       // The owner is stored before the status arrives, so the connected tunnel counts as slot-a's
       // when the toggle for slot-b comes.
       ql::test::waitFor(AccountSlots(t.repo()).setVpnOwnerSlot("slot-a"));
       t.pushStatus("connected");
     },
     "toggle",
     {{"clientId", "slot-b"}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(AccountSlots(t.repo()).getOrCreateClientId(), "slot-b");
       EXPECT_EQ(t.host().count("stopVpn"), 0);
       EXPECT_EQ(t.host().count("startVpn"), 0);
       // The running tunnel keeps its owner, so the active slot and the owner slot can differ
       // after this call.
       EXPECT_EQ(AccountSlots(t.repo()).getVpnOwnerSlot(), "slot-a");
     }},
    {"TogglePausedDisconnects",
     [](TrayTest& t) {
       static_cast<TrayDispatch&>(t).canConnect();
       t.pushStatus("paused");
     },
     "toggle",
     {},
     [](TrayTest& t, const HostOutcome&) {
       // A paused tunnel counts as on: the toggle stops it and does not resume it.
       EXPECT_EQ(t.host().count("stopVpn"), 1);
       EXPECT_EQ(t.host().count("startVpn"), 0);
     }},
    {"ToggleForASlotThisInstallationDoesNotHaveDoesNothing",
     [](TrayTest& t) {
       static_cast<TrayDispatch&>(t).canConnect();
       t.pushStatus("disconnected");
     },
     "toggle",
     {{"clientId", "slot-gone"}},
     [](TrayTest& t, const HostOutcome& out) {
       // An unknown slot is no error for the host: it gets an ordinary result while the active
       // slot stays as it was.
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       EXPECT_EQ(AccountSlots(t.repo()).getOrCreateClientId(), "slot-a");
       EXPECT_EQ(t.host().count("startVpn"), 0);
       // Not even a file server is created for the unknown id.
       EXPECT_EQ(t.server("slot-gone"), nullptr);
     }},
    {"ToggleWithAClientIdThatIsNoTextFails",
     [](TrayTest&) {},
     "toggle",
     {{"clientId", 7}},
     [](TrayTest& t, const HostOutcome& out) {
       // A number where text is expected is an error, unlike an unknown id, which is ignored, or a
       // missing one, which the call accepts.
       EXPECT_EQ(out.kind, HostOutcome::Kind::platformError);
       EXPECT_EQ(t.host().count("startVpn"), 0);
     }},
    {"ActivateSlotForTheFolderLocksFirstThenShowsTheFolderBrowser",
     [](TrayTest&) {},
     "activateSlot",
     {{"clientId", "slot-b"}, {"target", "folder"}},
     [](TrayTest& t, const HostOutcome&) {
       // All the hooks write into one list, which is what makes their order visible. The lock
       // comes first, so the folder browser is not opened in a window that is still unlocked.
       EXPECT_EQ(t.events, (std::vector<std::string>{"lock", "folder", "redraw"}));
       EXPECT_EQ(AccountSlots(t.repo()).getOrCreateClientId(), "slot-b");
     }},
    {"ActivateSlotWithoutTheFolderOnlyLocksAndRedraws",
     [](TrayTest&) {},
     "activateSlot",
     {{"clientId", "slot-a"}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.events, (std::vector<std::string>{"lock", "redraw"}));
     }},
    {"ForceRedrawLocks",
     [](TrayTest&) {},
     "forceRedraw",
     {},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.events, (std::vector<std::string>{"lock", "redraw"}));
     }},
    {"VoiceToggleOverlayForASlotInTheBackgroundSendsTheWindowBack",
     [](TrayTest& t) { t.setRoot("slot-b", "/r/b"); },
     "overlayAction",
     {{"action", "voice_toggle::slot-b"}, {"openedApp", true}},
     [](TrayTest& t, const HostOutcome&) {
       // The action text is split at "::", so "voice_toggle::slot-b" gives the action voice_toggle
       // and the slot slot-b.
       EXPECT_EQ(t.voice.starts, (std::vector<std::string>{"slot-b"}));
       EXPECT_TRUE(t.snacks.empty());
       EXPECT_EQ(t.host().count("consumePendingOverlayAction"), 1);
       // The window goes back because openedApp was true, meaning the action itself had brought it
       // up.
       EXPECT_EQ(t.host().count("moveTaskToBack"), 1);
       ASSERT_EQ(t.host().count("setVoiceRecording"), 1);
       EXPECT_EQ(t.host().callsOf("setVoiceRecording")[0].args.value("clientId").toString(), "slot-b");
     }},
    {"VoiceToggleOverlayWithoutASlotUsesTheActiveOneAndStaysOpen",
     [](TrayTest& t) { t.setRoot("slot-a", "/r/a"); },
     "overlayAction",
     {{"action", "voice_toggle"}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.voice.starts, (std::vector<std::string>{"slot-a"}));
       // An absent openedApp counts as false, so the window stays where it is.
       EXPECT_EQ(t.host().count("moveTaskToBack"), 0);
     }},
    {"NotesOverlayForASlotSavesTheClipboardThere",
     [](TrayTest& t) {
       t.setRoot("slot-b", "/r/b");
       t.clipboard.items = 2;
     },
     "overlayAction",
     {{"action", "notes_paste::slot-b"}, {"openedApp", false}},
     [](TrayTest& t, const HostOutcome&) {
       // The recorder joins its three arguments with "|", so one comparison covers the slot's
       // folder and both file extensions.
       EXPECT_EQ(t.clipboard.calls, (std::vector<std::string>{"/r/b|jpg|txt"}));
       EXPECT_EQ(t.snacks, (std::vector<std::string>{"Pasted: 2"}));
       EXPECT_EQ(t.server("slot-b")->count("syncWithDevices"), 1);
     }},
    {"AnOverlayActionOfAnotherKindDoesNothingAtAll",
     [](TrayTest&) {},
     "overlayAction",
     {{"action", "mystery::slot-b"}, {"openedApp", true}},
     [](TrayTest& t, const HostOutcome& out) {
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       // The whole list is checked, so an unknown action neither consumes the pending one nor
       // moves the window, although openedApp is true. The text after << is evaluated only on
       // failure, when the list has a front.
       EXPECT_TRUE(t.host().calls().empty()) << t.host().calls().front().method.toStdString();
       EXPECT_TRUE(t.voice.starts.empty());
       EXPECT_TRUE(t.snacks.empty());
     }},
    {"PhotoForASlotWithoutAFolderSaysSoAndKeepsTheWindow",
     [](TrayTest&) {},
     "photoAction",
     {{"clientId", "slot-b"}, {"openedApp", true}, {"action", "scan"}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.snacks, (std::vector<std::string>{"No folder selected"}));
       // The window stays even with openedApp true, because the message has just been shown in it.
       EXPECT_EQ(t.host().count("moveTaskToBack"), 0);
       EXPECT_TRUE(t.camera.roots.empty());
     }},
    {"PhotoSavedInTheBackgroundWakesTheSyncAndSendsTheWindowBack",
     [](TrayTest& t) {
       t.setRoot("slot-b", "/r/b");
       t.camera.photos = 3;
     },
     "photoAction",
     {{"clientId", "slot-b"}, {"openedApp", true}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.camera.roots, (std::vector<std::string>{"/r/b"}));
       EXPECT_TRUE(t.snacks.empty());
       // With the window on its way back, the message goes to the host and not to the snack bar.
       EXPECT_EQ(t.host().count("notifySystemMessage"), 1);
       EXPECT_EQ(t.server("slot-b")->count("syncWithDevices"), 1);
       EXPECT_EQ(t.host().count("moveTaskToBack"), 1);
     }},
    {"FsToggleStartsAStoppedServerAndResendsTheLauncherAndTheTray",
     [](TrayTest&) {},
     "fsToggle",
     {{"clientId", "slot-b"}},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_EQ(t.server("slot-b")->count("start"), 1);
       EXPECT_EQ(t.host().count("setFolderLauncherOverlay"), 1);
       // The slots may be pushed more than once, so only a lower bound is checked.
       EXPECT_GE(t.host().count("setTraySlots"), 1);
     }},
    {"RemoteToggleStartsAStoppedServerThenTurnsRemoteAccessOn",
     [](TrayTest&) {},
     "remoteToggle",
     {},
     [](TrayTest& t, const HostOutcome&) {
       FakeFileServerControl* a = t.server("slot-a");
       ASSERT_EQ(a->count("start"), 1);
       ASSERT_EQ(a->count("setRemoteEnabled"), 1);
       // The recording server keeps its arguments as text, so the booleans compare as words.
       EXPECT_EQ(a->callsOf("setRemoteEnabled")[0].args, (std::vector<std::string>{"true", "true"}));
       // Starting the server and turning on remote access together give a single launcher update.
       EXPECT_EQ(t.host().count("setFolderLauncherOverlay"), 1);
     }},
    {"RecordToggleAnswersWhetherARecordingRuns",
     [](TrayTest& t) { t.setRoot("slot-a", "/r/a"); },
     "recordToggle",
     {},
     [](TrayTest& t, const HostOutcome& out) {
       // The host gets the toggle's own answer here, so true means that a recording now runs.
       EXPECT_EQ(out.value, QVariant(true));
       EXPECT_EQ(t.screen.starts, (std::vector<std::string>{"/r/a"}));
     }},
    // Change server and Repair are asked for by the user: the outcome is
    // said in the window (the host still gets null).
    {"ChangeServerWithNoOtherServerSaysSo",
     [](TrayTest& t) {
       // This stores a single server, which is also the default, so there is no other one to
       // change to.
       static_cast<TrayDispatch&>(t).canConnect();
       t.pushStatus("disconnected");
     },
     "changeServer",
     {},
     [](TrayTest& t, const HostOutcome& out) {
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       EXPECT_EQ(t.snacks, (std::vector<std::string>{"Нет другого доступного сервера"}));
     }},
    {"ChangeServerOverADamagedListSaysWhereToPickOne",
     [](TrayTest& t) { t.storeServerList("[{"); },
     "changeServer",
     {},
     [](TrayTest& t, const HostOutcome& out) {
       // The stored text "[{" is cut-off JSON. The failure to read it is told to the user, while
       // the host still gets an ordinary result.
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       EXPECT_EQ(t.snacks,
                 (std::vector<std::string>{"Could not change the server. Pick one yourself in “Quick settings”."}));
       EXPECT_EQ(t.host().count("startVpn"), 0);
     }},
    {"ChangeServerInTheBackgroundGoesToTheHost",
     [](TrayTest& t) {
       t.storeServerList("[{");
       // The hook reads this flag when a message is due, so changing it after the bridge was built
       // still works.
       t.pagesShown = false;
     },
     "changeServer",
     {},
     [](TrayTest& t, const HostOutcome&) {
       EXPECT_TRUE(t.snacks.empty());
       ASSERT_EQ(t.host().count("notifySystemMessage"), 1);
     }},
    {"RepairThatCannotRefreshSaysSo",
     [](TrayTest& t) { t.pushStatus("disconnected"); },
     "repair",
     {},
     [](TrayTest& t, const HostOutcome& out) {
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       EXPECT_EQ(t.snacks, (std::vector<std::string>{"Could not refresh (server unavailable). Try again later."}));
     }},
    {"AMethodNobodyNamedIsAnsweredWithNull",
     [](TrayTest&) {},
     "teleport",
     {{"clientId", "slot-b"}},
     [](TrayTest& t, const HostOutcome& out) {
       EXPECT_EQ(out.kind, HostOutcome::Kind::result);
       // Both an invalid value and a null one pass as null.
       EXPECT_FALSE(out.value.isValid() && !out.value.isNull());
       EXPECT_TRUE(t.host().calls().empty());
     }},
};

TEST_P(TrayDispatch, Call) {
  const DispatchCase& c = GetParam();
  // Built before prepare, so that roots and statuses set there reach a live bridge.
  bridge();
  c.prepare(*this);
  // Lets the pushes caused by prepare arrive before the records are cleared; otherwise they would
  // be counted as effects of the call.
  spinTurns(10);
  host().clearCalls();
  events.clear();
  const HostOutcome out = call(c.method, c.args);
  // Work begun by the call can go on after the host has its answer, so it gets time to finish
  // before the checks.
  spinTurns(10);
  c.check(*this, out);
}

// Test names must be unique and made of letters, digits and underscores, and so must the name of a
// new row.
INSTANTIATE_TEST_SUITE_P(Calls, TrayDispatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ql::test
