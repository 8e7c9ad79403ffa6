// The windowless entry points over a session of their own, with a host on
// the real in-process channels answering their questions and recording
// their reports.
#include "app/core/session/entry_points.h"

#include "app/core/capture/quick_capture.h"
#include "app/core/host/messenger_host.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "common/method_channel.h"
#include "common/vpn_channel_methods.h"
#include "tests/app/core/session/session_fixture.h"

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <set>

namespace ql {
namespace {

using namespace ql::test;

channel::UiPoster qtPoster() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

struct Report {
  std::string method;
  QVariant argument;
};

// The host's side of one entry point's channel: answers questions from a
// script (an answer per call, in order; none left: no value) and records
// every call.
class EntryHost {
 public:
  EntryHost(channel::ChannelMessenger& messenger, std::string_view name) : side_(messenger, std::string(name)) {
    side_.setMethodCallHandler([this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
      calls.push_back({call.method, fromChannelValue(call.arguments)});
      if (auto it = answers.find(call.method); it != answers.end() && !it->second.empty()) {
        std::function<void(channel::MethodResult&)> answer = std::move(it->second.front());
        it->second.pop_front();
        answer(*result);
      } else {
        result->success();
      }
    });
  }

  void answer(const std::string& method, std::function<void(channel::MethodResult&)> reply) {
    answers[method].push_back(std::move(reply));
  }
  void answerText(const std::string& method, const std::string& text) {
    answer(method, [text](channel::MethodResult& r) { r.success(channel::ChannelValue(text)); });
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Report& c : calls) out.push_back(c.method);
    return out;
  }

  std::vector<Report> calls;
  std::map<std::string, std::deque<std::function<void(channel::MethodResult&)>>> answers;

 private:
  channel::MethodChannel side_;
};

class ScriptedClipboard final : public ClipboardNotes {
 public:
  QCoro::Task<int> saveClipboardToNotes(std::string root, std::string image, std::string text) override {
    roots.push_back(root);
    formats = image + "/" + text;
    const int n = counts.empty() ? 0 : counts.front();
    if (!counts.empty()) counts.pop_front();
    co_return n;
  }
  std::deque<int> counts;
  std::vector<std::string> roots;
  std::string formats;
};

class EntryPointTest : public SessionTest {
 protected:
  // The entry point opens its own store over the file the test seeded.
  EntryPointOptions entryOptions() {
    ql::test::waitFor(flushTask());
    container_.reset();
    prefs_.reset();
    EntryPointOptions o;
    const QString path = dir_.filePath("prefs.json");
    o.openPrefs = [path] { return std::make_unique<PrefsStore>(path); };
    o.sessionOptions = [this](PrefsStore&) {
      AppSessionOptions s = sessionOptions();
      auto made = s.container.files.fileServerFactory;
      s.container.files.fileServerFactory = [this, made](const std::string& slotId) {
        auto server = made(slotId);
        auto* fake = static_cast<FakeFileServerControl*>(server.get());
        if (failingSlots.contains(slotId)) fake->failStart = "port taken";
        if (auto it = roots.find(slotId); it != roots.end()) {
          FileServerState st = fake->state();
          st.config.rootPath = it->second;
          fake->setState(st);
        }
        return server;
      };
      return s;
    };
    return o;
  }

  channel::ChannelMessenger messenger_{qtPoster()};
  std::set<std::string> failingSlots;
  std::map<std::string, std::string> roots;
};

TEST_F(EntryPointTest, OverlayActionRepairsOnlyWhenAskedAndOtherwiseChangesTheServer) {
  struct Case {
    const char* what;
    std::function<void(EntryHost&)> script;
    bool repairs;
  };
  const std::vector<Case> cases = {
      {"repair", [](EntryHost& h) { h.answerText("getAction", "repair"); }, true},
      {"change_server", [](EntryHost& h) { h.answerText("getAction", "change_server"); }, false},
      {"no answer", [](EntryHost&) {}, false},
      {"the question fails",
       [](EntryHost& h) { h.answer("getAction", [](channel::MethodResult& r) { r.error("busy", "later"); }); }, false},
      {"not implemented",
       [](EntryHost& h) { h.answer("getAction", [](channel::MethodResult& r) { r.notImplemented(); }); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.clearRequests();
    EntryHost host(messenger_, channel::kOverlayActionChannel);
    c.script(host);
    MessengerEntryChannel channel(messenger_, std::string(channel::kOverlayActionChannel));
    waitFor(overlayActionMain(channel, entryOptions()));
    EXPECT_EQ(host.methods(), (std::vector<std::string>{"getAction", "done"}));
    // A repair with the tunnel down asks the account service for a fresh
    // configuration; changing the server first loads the server list.
    bool reprovisioned = false;
    bool listedServers = false;
    for (const auto& r : service_.requests()) {
      reprovisioned = reprovisioned || r.path.endsWith(QStringLiteral("/reprovision"));
      listedServers = listedServers || r.path == QStringLiteral("/app/servers");
    }
    EXPECT_EQ(reprovisioned, c.repairs);
    EXPECT_EQ(listedServers, !c.repairs);
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
  }
}

TEST_F(EntryPointTest, AFailureToOpenTheSessionIsReportedWithItsText) {
  EntryHost host(messenger_, channel::kOverlayActionChannel);
  MessengerEntryChannel channel(messenger_, std::string(channel::kOverlayActionChannel));
  EntryPointOptions o = entryOptions();
  o.openPrefs = []() -> std::unique_ptr<PrefsStore> { throw std::runtime_error("disk gone"); };
  waitFor(overlayActionMain(channel, o));
  ASSERT_EQ(host.methods(), (std::vector<std::string>{"getAction", "failed"}));
  EXPECT_TRUE(host.calls[1].argument.toString().contains(QStringLiteral("disk gone")));
}

TEST_F(EntryPointTest, RemoteAutostartCountsTheSlotsThatCameUp) {
  seedSlots({"slot-a", "slot-b", "slot-c"}, "slot-a");
  SettingsStore repo(*prefs_, secure_);
  (void)repo.setFor(settings::kRemoteAccessAutostart, "slot-a", true);
  (void)repo.setFor(settings::kRemoteAccessAutostart, "slot-b", true);
  failingSlots = {"slot-b"};

  EntryHost host(messenger_, channel::kRemoteAutostartChannel);
  MessengerEntryChannel channel(messenger_, std::string(channel::kRemoteAutostartChannel));
  std::unique_ptr<EntrySession> kept = waitFor(remoteAutoStartMain(channel, entryOptions()));
  ASSERT_EQ(host.methods(), (std::vector<std::string>{"started"}));
  EXPECT_EQ(host.calls[0].argument.toLongLong(), 1);
  // The session stays, so the server that came up goes on running with
  // remote access; the slot without the flag was not touched.
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(server("slot-a")->state().running);
  EXPECT_TRUE(server("slot-a")->state().config.remoteEnabled);
  EXPECT_EQ(server("slot-c"), nullptr);
  kept.reset();
}

TEST_F(EntryPointTest, RemoteAutostartSaysIdleOrFailedAndKeepsNothing) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  {
    EntryHost host(messenger_, channel::kRemoteAutostartChannel);
    MessengerEntryChannel channel(messenger_, std::string(channel::kRemoteAutostartChannel));
    EXPECT_EQ(waitFor(remoteAutoStartMain(channel, entryOptions())), nullptr);
    EXPECT_EQ(host.methods(), (std::vector<std::string>{"idle"}));
  }
  prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
  SettingsStore repo(*prefs_, secure_);
  (void)repo.setFor(settings::kRemoteAccessAutostart, "slot-b", true);
  failingSlots = {"slot-b"};
  EntryHost host(messenger_, channel::kRemoteAutostartChannel);
  MessengerEntryChannel channel(messenger_, std::string(channel::kRemoteAutostartChannel));
  EXPECT_EQ(waitFor(remoteAutoStartMain(channel, entryOptions())), nullptr);
  ASSERT_EQ(host.methods(), (std::vector<std::string>{"failed"}));
  EXPECT_EQ(host.calls[0].argument.toString(), QStringLiteral("ни один слот не поднялся"));
}

TEST_F(EntryPointTest, NotesPastePastesForEachSlotTheHostNamesThenSaysAllDone) {
  seedSlots({"slot-a", "slot-b", "slot-c"}, "slot-b");
  (void)prefs_->setString("quilvpn.app.paste_image_fmt.v1", "png");
  roots = {{"slot-a", "/data/a"}, {"slot-b", "/data/b"}};
  EntryHost host(messenger_, channel::kNotesPasteChannel);
  host.answerText("getSlot", "slot-a");
  host.answerText("getSlot", "");  // the active slot
  host.answerText("getSlot", "slot-c");
  ScriptedClipboard clipboard;
  clipboard.counts = {3, 0};
  MessengerEntryChannel channel(messenger_, std::string(channel::kNotesPasteChannel));
  waitFor(notesPasteMain(channel, entryOptions(), &clipboard, LocaleCode{"en", {}, {}}));

  ASSERT_EQ(host.methods(),
            (std::vector<std::string>{"getSlot", "done", "getSlot", "done", "getSlot", "done", "getSlot", "allDone"}));
  const auto done = [&](int i) { return host.calls[static_cast<size_t>(i)].argument.toMap(); };
  EXPECT_EQ(done(1).value("saved").toInt(), 3);
  EXPECT_EQ(done(1).value("message").toString(), QStringLiteral("Pasted: 3"));
  EXPECT_EQ(done(3).value("saved").toInt(), 0);
  EXPECT_EQ(done(3).value("message").toString(), QStringLiteral("Clipboard is empty"));
  EXPECT_EQ(done(5).value("saved").toInt(), 0);
  EXPECT_EQ(done(5).value("message").toString(), QStringLiteral("No folder selected"));
  EXPECT_EQ(clipboard.roots, (std::vector<std::string>{"/data/a", "/data/b"}));
  EXPECT_EQ(clipboard.formats, "png/txt");
}

TEST_F(EntryPointTest, NotesPasteSpeaksTheStoredLanguageElseThePlatformsElseEnglish) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<LocaleCode> platform;
    QString message;
  };
  const std::vector<Case> cases = {
      {std::nullopt, LocaleCode{"xx", {}, {}}, QStringLiteral("No folder selected")},
      {std::nullopt, std::nullopt, QStringLiteral("No folder selected")},
      {"ru", LocaleCode{"en", {}, {}}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("-"));
    seedSlots({"slot-a"}, "slot-a");
    if (c.stored) (void)prefs_->setString("quilvpn.app.locale.v1", *c.stored);
    EntryHost host(messenger_, channel::kNotesPasteChannel);
    host.answerText("getSlot", "");
    ScriptedClipboard clipboard;
    MessengerEntryChannel channel(messenger_, std::string(channel::kNotesPasteChannel));
    waitFor(notesPasteMain(channel, entryOptions(), &clipboard, c.platform));
    ASSERT_EQ(host.methods(), (std::vector<std::string>{"getSlot", "done", "getSlot", "allDone"}));
    const QString message = host.calls[1].argument.toMap().value("message").toString();
    if (c.message.isEmpty()) {
      EXPECT_NE(message, QStringLiteral("No folder selected"));  // translated
      EXPECT_FALSE(message.isEmpty());
    } else {
      EXPECT_EQ(message, c.message);
    }
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
  }
}

TEST_F(EntryPointTest, NotesPasteFailsWithTheErrorsText) {
  seedSlots({"slot-a"}, "slot-a");
  EntryHost host(messenger_, channel::kNotesPasteChannel);
  host.answer("getSlot", [](channel::MethodResult& r) { r.success(channel::ChannelValue(std::int32_t{7})); });
  ScriptedClipboard clipboard;
  MessengerEntryChannel channel(messenger_, std::string(channel::kNotesPasteChannel));
  waitFor(notesPasteMain(channel, entryOptions(), &clipboard, std::nullopt));
  ASSERT_EQ(host.methods(), (std::vector<std::string>{"getSlot", "failed"}));
  EXPECT_TRUE(host.calls[1].argument.toString().contains(QStringLiteral("getSlot")));
}

}  // namespace
}  // namespace ql
