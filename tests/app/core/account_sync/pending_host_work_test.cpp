/*
 * Runs the work a host leaves pending for the app (a quick action, shared items, a service banner)
 * and checks what comes of it. Each test queues the host's answers, waits for one task of work(),
 * then compares what the fakes recorded: view events, host toasts, file server calls and whether
 * the window was sent back. The two big tests are tables run inside a single fixture, so settings
 * and server state carry over from one case to the next unless the loop resets them. Expectations
 * are compared whole and in order, so an extra event fails a case just as a missing one does.
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/account_sync/account_sync_fixture.h"

namespace ql {
namespace {

using Json = nlohmann::ordered_json;

class PendingHostWorkTest : public test::AccountSyncTest {
 protected:
  // Controllers are asked for here for slot-a and slot-b only, and only slot-a gets a root. The
  // tests lean on both gaps: slot-b has no folder until a test sets one, and slot-z stays unknown.
  PendingHostWorkTest() {
    for (const char* slot : {"slot-a", "slot-b"}) session().fileServers().controller(slot);
    setRoot("slot-a", "/roots/a");
  }
  // The host's answers for one pending action.
  void pend(const QString& action, bool openedApp) {
    // Each answer serves a single call, so pend() has to be called again before every run of the
    // task.
    host_.answerOnce("consumePendingOverlayAction", HostOutcome::ok(action));
    host_.answerOnce("consumeOverlayOpenedApp", HostOutcome::ok(openedApp));
  }
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& c : host_.callsOf("showToast")) out.push_back(c.args.value("message").toString().toStdString());
    return out;
  }
  // Two host calls can send the window back. The sum is only compared with zero, so the tests
  // don't depend on which one is used.
  int sentBack() { return host_.count("moveTaskToBack") + host_.count("moveToBackground"); }
};

// One pending action each, with what the home screen and the host see.
TEST_F(PendingHostWorkTest, OverlayActionTable) {
  // An empty list in an expectation field means that nothing of that kind may happen, since the
  // loop compares every field in every case.
  struct Case {
    std::string name;
    QString action;
    bool openedApp;
    std::vector<std::string> view;    // snack bars, pages
    std::vector<std::string> toasts;  // host toasts
    bool sentBack;
    std::vector<std::string> slotA;  // calls of slot-a's file server (none: not checked)
    std::vector<std::string> slotB;
  };
  // The openedApp flag decides where a result is told. "fs_toggle::slot-b" with true gives the
  // toast "Access on" and sends the window back; "fs_toggle" with false gives the same words as a
  // snack bar and leaves the window alone.
  const std::vector<Case> cases = {
      {"a name beginning with :: is no action", "::x", false, {}, {}, false, {}, {}},
      {"unknown action, opened for it", "nothing", true, {}, {}, true, {}, {}},
      {"repair in the window", "repair", false, {"snack:Couldn't repair — server unavailable."}, {}, false, {}, {}},
      {"repair, opened for it: toast, then back",
       "repair",
       true,
       {},
       {"Couldn't repair — server unavailable."},
       true,
       {},
       {}},
      {"open keeps the window", "open", true, {}, {}, false, {}, {}},
      {"file_server keeps the window", "file_server", true, {"go:/quick-settings"}, {}, false, {}, {}},
      {"notes without a folder keep the window",
       "notes_paste::slot-b",
       true,
       {"snack:No folder selected"},
       {},
       false,
       {},
       {}},
      {"fs_toggle of another slot",
       "fs_toggle::slot-b",
       true,
       {"go:/quick-settings"},
       {"Access on"},
       true,
       {},
       {"start"}},
      {"fs_toggle of the active slot in the window",
       "fs_toggle",
       false,
       {"go:/quick-settings", "snack:Access on"},
       {},
       false,
       {"start"},
       {}},
      {"remote_toggle starts the server first",
       "remote_toggle::slot-b",
       false,
       {"go:/quick-settings", "snack:Worldwide access is on"},
       {},
       false,
       {},
       {"start", "setRemoteEnabled"}},
      {"a slot this installation does not have", "fs_toggle::slot-z", false, {}, {}, false, {}, {}},
      {"photo into the active slot", "photo_shot", true, {}, {"Added: 2"}, true, {"syncWithDevices"}, {}},
      {"photo_scan is the same", "photo_scan", false, {"snack:Added: 2"}, {}, false, {"syncWithDevices"}, {}},
      {"change_server with nothing to change to",
       "change_server",
       false,
       {"snack:Looking for another server…", "hide", "snack:Нет другого доступного сервера"},
       {},
       false,
       {},
       {}},
  };
  // Both photo cases report this number, as "Added: 2".
  camera.photos = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The notes case needs slot-b without a folder to get "No folder selected".
    setRoot("slot-b", "");
    // The state is a copy, changed and then set back. The fs_toggle case starts slot-b, and the
    // remote_toggle case after it expects "start" again, so running and remoteEnabled must be off
    // before each case.
    FileServerState b = server("slot-b")->state();
    b.running = false;
    b.config.remoteEnabled = false;
    server("slot-b")->setState(b);
    FileServerState a = server("slot-a")->state();
    a.running = false;
    server("slot-a")->setState(a);
    server("slot-a")->clearCalls();
    server("slot-b")->clearCalls();
    host_.clearCalls();
    // The records are emptied after the state is reset and just before the action is queued, so
    // what is compared below belongs to this case.
    view.events.clear();
    pend(c.action, c.openedApp);
    ql::test::waitFor(work().consumeOverlayActionTask());
    // A few extra turns let work queued behind the task show up before the comparisons, which also
    // catches an event that should not come.
    ql::test::spinTurns(5);
    EXPECT_EQ(view.events, c.view);
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_EQ(sentBack() > 0, c.sentBack);
    // Keeps the operation names in call order and drops their arguments. The order is what shows
    // that "start" came before "setRemoteEnabled".
    const auto ops = [](test::FakeFileServerControl* s) {
      std::vector<std::string> out;
      for (const auto& call : s->calls()) out.push_back(call.op);
      return out;
    };
    EXPECT_EQ(ops(server("slot-a")), c.slotA);
    EXPECT_EQ(ops(server("slot-b")), c.slotB);
    EXPECT_EQ(server("slot-z"), nullptr) << "no file server is made for an unknown slot";
  }
}

// "connect::<slot>" makes that slot active before it connects; "connect"
// alone connects the active slot.
TEST_F(PendingHostWorkTest, ConnectSwitchesToTheNamedSlot) {
  // The order of the steps matters: the last one expects slot-b because the second made it active,
  // which shows that an unknown slot leaves the active one as it was.
  for (const auto& [action, active] : std::vector<std::pair<QString, std::string>>{
           {"connect", "slot-a"}, {"connect::slot-b", "slot-b"}, {"connect::slot-z", "slot-b"}}) {
    SCOPED_TRACE(action.toStdString());
    host_.clearCalls();
    pend(action, false);
    ql::test::waitFor(work().consumeOverlayActionTask());
    // A switch has to reach both the stored slot id and the one the running session holds, so both
    // are read.
    EXPECT_EQ(AccountSlots(repo()).getOrCreateClientId(), active);
    EXPECT_EQ(session().settings().activeSlotId().get(), active);
    // The connect got as far as the permission question (which this host
    // does not answer), unless the slot is unknown.
    EXPECT_EQ(host_.count("prepare"), action == "connect::slot-z" ? 0 : 1);
    EXPECT_TRUE(view.events.empty());
  }
}

// A tunnel of another slot: the hand-off question, in the window, which
// then stays.
TEST_F(PendingHostWorkTest, ConnectOfferstheHandoffAndKeepsTheWindow) {
  // The active slot is slot-a, so a connected tunnel owned by slot-b belongs to another slot when
  // "connect" arrives.
  ql::test::waitFor(AccountSlots(repo()).setVpnOwnerSlot("slot-b"));
  pushStatus("connected");
  pend("connect", true);
  ql::test::waitFor(work().consumeOverlayActionTask());
  ql::test::spinTurns(5);
  EXPECT_EQ(view.events, std::vector<std::string>{"handoff"});
  // The action did open the app, yet the window must stay, because the question is asked in it.
  EXPECT_EQ(sentBack(), 0);
  EXPECT_EQ(host_.count("prepare"), 0);
}

// A voice toggle for one slot while another slot records leaves that
// recording alone; the same slot's toggle stops it into its own folder.
TEST_F(PendingHostWorkTest, VoiceToggleNeverStopsAnotherSlotsRecording) {
  // With a folder of its own, slot-b could take a wrongly stopped recording, and "/roots/b" would
  // then show in voice.saves.
  setRoot("slot-b", "/roots/b");
  pend("voice_toggle::slot-a", false);
  ql::test::waitFor(work().consumeOverlayActionTask());
  ASSERT_EQ(voice.starts, std::vector<std::string>{"slot-a"});
  pend("voice_toggle::slot-b", false);
  ql::test::waitFor(work().consumeOverlayActionTask());
  EXPECT_TRUE(voice.saves.empty());
  EXPECT_TRUE(voice.isRecording());
  // Without a slot the action means the active one, slot-a, whose recording is still running and
  // is saved into "/roots/a".
  pend("voice_toggle", false);
  ql::test::waitFor(work().consumeOverlayActionTask());
  EXPECT_EQ(voice.saves, std::vector<std::string>{"/roots/a"});
  EXPECT_EQ(view.events, std::vector<std::string>{"snack:Voice note saved to «#notes»"});
}

// Nothing pending, or the screen gone: nothing happens.
TEST_F(PendingHostWorkTest, NothingWithoutAnActionOrAScreen) {
  ql::test::waitFor(work().consumeOverlayActionTask());  // this host has no such method
  EXPECT_EQ(host_.count("consumeOverlayOpenedApp"), 0);
  // This time an action is waiting, but with the view not visible the task ends before asking
  // whether the app was opened for it.
  view.visible = false;
  pend("repair", false);
  ql::test::waitFor(work().consumeOverlayActionTask());
  EXPECT_EQ(host_.count("consumeOverlayOpenedApp"), 0);
  EXPECT_TRUE(view.events.empty());
}

// Shared files and text: where they go, what is said where, and when the
// window goes back.
TEST_F(PendingHostWorkTest, SharedItemsTable) {
  // Unset optionals have meanings of their own: no picked value is a picker closed without a
  // choice, and no imported value leaves the count to the fake server, which then takes in what it
  // is given.
  struct Case {
    std::string name;
    bool chooseFolder;
    QStringList files;
    QString text;
    std::string root;                   // the active slot's root before
    std::optional<std::string> picked;  // the picker's answer
    std::optional<int> imported;        // importSharedFiles' answer
    std::vector<std::string> view;
    std::vector<std::string> toasts;
    bool sentBack;
    std::vector<std::string> imports;  // import calls: "files:<folder>", "text:<folder>"
  };
  // Text counts as one item beside the files: one file and "hello" give 2, both in the picker
  // event and in "Added to folder: 2". The window goes back in the two cases that ask for a
  // folder, even when the picker is closed.
  const std::vector<Case> cases = {
      {"nothing shared", false, {}, "", "/roots/a", std::nullopt, std::nullopt, {}, {}, false, {}},
      {"files into the root",
       false,
       {"/tmp/quilvpn-shared/a.jpg", "/tmp/quilvpn-shared/b.jpg"},
       "",
       "/roots/a",
       std::nullopt,
       std::nullopt,
       {"go:/quick-settings", "snack:Added to folder: 2"},
       {},
       false,
       {"files:"}},
      {"text and a file into a picked folder",
       true,
       {"/tmp/quilvpn-shared/a.jpg"},
       "hello",
       "/roots/a",
       "/roots/a/in",
       std::nullopt,
       {"pick:/roots/a|2|plain", "go:/quick-settings"},
       {"Added to folder: 2"},
       true,
       {"files:/roots/a/in", "text:/roots/a/in"}},
      {"picker closed",
       true,
       {"/tmp/quilvpn-shared/a.jpg"},
       "",
       "/roots/a",
       std::nullopt,
       std::nullopt,
       {"pick:/roots/a|1|plain"},
       {},
       true,
       {}},
      {"nothing stored",
       false,
       {"/gone.jpg"},
       "",
       "/roots/a",
       std::nullopt,
       0,
       {"go:/quick-settings", "snack:Failed to add files"},
       {},
       false,
       {"files:"}},
      {"no shared folder",
       false,
       {"/tmp/quilvpn-shared/a.jpg"},
       "",
       "",
       std::nullopt,
       0,
       {"go:/quick-settings", "snack:Select a file server folder to receive files"},
       {},
       false,
       {"files:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, as the last one runs with an empty root.
    setRoot("slot-a", c.root);
    server("slot-a")->importedFiles = c.imported;
    server("slot-a")->clearCalls();
    host_.clearCalls();
    view.events.clear();
    view.pickAnswer = c.picked;
    QVariantMap items{{"chooseFolder", c.chooseFolder}, {"files", c.files}, {"text", c.text}};
    host_.answerOnce("consumePendingSharedItems", HostOutcome::ok(items));
    ql::test::waitFor(work().consumeSharedItemsTask());
    ql::test::spinTurns(5);
    EXPECT_EQ(view.events, c.view);
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_EQ(sentBack() > 0, c.sentBack);
    std::vector<std::string> imports;
    for (const auto& call : server("slot-a")->calls()) {
      // The folder is the last argument of both import calls. It is empty when no folder was
      // picked, hence the bare "files:" in the table.
      if (call.op == "importSharedFiles") imports.push_back("files:" + call.args.back());
      if (call.op == "importSharedText") imports.push_back("text:" + call.args.back());
    }
    EXPECT_EQ(imports, c.imports);
    // The setting is stored as a JSON string, so the quotes are part of the value: /roots/a/in is
    // kept as "/roots/a/in" with its quotes.
    if (c.picked) EXPECT_EQ(stored("fs_last_share_dir"), "\"" + *c.picked + "\"");
  }
}

// The service's banner reaches the host once per identifier, also across
// restarts; a new identifier once more.
TEST_F(PendingHostWorkTest, BannerIsToldOncePerIdentifier) {
  store().systemMessage = Json::parse(R"({"active": true, "text": "Плановые работы", "id": 7})");
  ql::test::waitFor(work().maybeNotifySystemMessageTask());
  ql::test::waitFor(work().maybeNotifySystemMessageTask());
  ASSERT_EQ(host_.count("notifySystemMessage"), 1);
  EXPECT_EQ(host_.callsOf("notifySystemMessage")[0].args.value("text").toString(), "Плановые работы");

  // A restart: a new session over the same preferences.
  work_.reset();
  // With both objects gone, the count can stay at 1 only if identifier 7 is read back from the
  // preferences.
  session_.reset();
  ql::test::waitFor(work().maybeNotifySystemMessageTask());
  EXPECT_EQ(host_.count("notifySystemMessage"), 1);

  // The text stays the same, so it is the identifier alone that makes the banner new.
  store().systemMessage["id"] = 8;
  ql::test::waitFor(work().maybeNotifySystemMessageTask());
  EXPECT_EQ(host_.count("notifySystemMessage"), 2);

  // Three banners that must stay silent: inactive, blank text, no identifier. The first two carry
  // 9, which was not told before, so their silence can't come from the once-per-identifier rule.
  for (const char* quiet : {R"({"active": false, "text": "x", "id": 9})", R"({"active": true, "text": "  ", "id": 9})",
                            R"({"active": true, "text": "x"})"}) {
    store().systemMessage = Json::parse(quiet);
    ql::test::waitFor(work().maybeNotifySystemMessageTask());
  }
  EXPECT_EQ(host_.count("notifySystemMessage"), 2);
  // A banner that was not shown leaves no trace: 8 is still stored, not 9.
  EXPECT_EQ(stored("quilvpn.app.notified_system_message_id.v1"), "8");
}

}  // namespace
}  // namespace ql
