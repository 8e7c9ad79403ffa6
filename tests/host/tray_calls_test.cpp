#include "host/bridge/tray_calls.h"

#include "common/vpn_channel_methods.h"
#include "tests/host/vpn_channel_fixture.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

using channel::ChannelValue;

// The application's side of "quilvpn/tray": records calls and answers with
// a chosen reply.
class TrayCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.tray->setMethodCallHandler([this](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
      calls.push_back(c.method + " " + channel::describe(c.arguments));
      reply(*r);
    });
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  test::PrivateHome home;
  test::VpnChannelFixture f;
  std::vector<std::string> calls;
  std::function<void(channel::MethodResult&)> reply = [](channel::MethodResult& r) { r.success(); };
};

TEST_F(TrayCallsTest, FolderLauncherChildrenSendTheirMethods) {
  struct Case {
    std::size_t child;  // 1-based, as the launcher numbers them
    std::string call;
  } cases[] = {
      {1, "notesFromClipboard {\"clientId\": \"c1\"}"},
      {2, "screenshotCapture {\"clientId\": \"c1\"}"},
      {3, "voiceToggle {\"clientId\": \"c1\"}"},
      {4, "photoAction {\"action\": \"shoot\", \"clientId\": \"c1\", \"openedApp\": true}"},
      {5, "recordToggle {\"clientId\": \"c1\"}"},
  };
  for (const auto& c : cases) {
    calls.clear();
    f.window->hide();
    const LauncherChild& child = kFolderLauncherChildren[c.child - 1];
    std::vector<bool> states;
    FolderLauncherAction(*f.bridge, child.method, child.action, "c1", [&](bool on) { states.push_back(on); });
    ASSERT_TRUE(test::pumpUntil([&] { return !calls.empty() && !states.empty(); })) << c.child;
    EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.child;
    EXPECT_EQ(states, std::vector<bool>{false}) << c.child;
  }
}

TEST_F(TrayCallsTest, ToggleButtonsTurnOnOnlyForTheBoolTrue) {
  struct Case {
    std::function<void(channel::MethodResult&)> reply;
    bool on;
  } cases[] = {
      {[](channel::MethodResult& r) { r.success(true); }, true},
      {[](channel::MethodResult& r) { r.success(); }, false},
      {[](channel::MethodResult& r) { r.success("true"); }, false},
      {[](channel::MethodResult& r) { r.error("E"); }, false},
      {[](channel::MethodResult& r) { r.notImplemented(); }, false},
  };
  for (const auto& c : cases) {
    reply = c.reply;
    std::vector<bool> voice, record, launcher;
    VoiceOverlayAction(*f.bridge, "c", [&](bool on) { voice.push_back(on); });
    RecordOverlayAction(*f.bridge, "c", [&](bool on) { record.push_back(on); });
    FolderLauncherAction(*f.bridge, "voiceToggle", "", "c", [&](bool on) { launcher.push_back(on); });
    ASSERT_TRUE(test::pumpUntil([&] { return !voice.empty() && !record.empty() && !launcher.empty(); }));
    EXPECT_EQ(voice, std::vector<bool>{c.on});
    EXPECT_EQ(record, std::vector<bool>{c.on});
    EXPECT_EQ(launcher, std::vector<bool>{c.on});
  }
}

TEST_F(TrayCallsTest, AToggleThatIsNeverAnsweredLeavesTheButtonAlone) {
  std::unique_ptr<channel::MethodResult> held;
  f.tray->setMethodCallHandler(
      [&](const channel::MethodCall&, std::unique_ptr<channel::MethodResult> r) { held = std::move(r); });
  std::vector<bool> states;
  VoiceOverlayAction(*f.bridge, "c", [&](bool on) { states.push_back(on); });
  ASSERT_TRUE(test::pumpUntil([&] { return held != nullptr; }));
  // The application goes away without answering: the messenger drops the
  // call and the button is never told anything.
  f.bridge.reset();
  f.tray.reset();
  settle();
  EXPECT_TRUE(states.empty());
}

TEST_F(TrayCallsTest, MenuItemsAndOverlayButtons) {
  TraySlot slot;
  slot.clientId = "acc";
  struct Case {
    int id;
    const TraySlot* slot;
    bool folder;
    std::vector<std::string> calls;
  } cases[] = {
      {1001, &slot, false, {"toggle {\"clientId\": \"acc\"}"}},
      {2004, nullptr, false, {"toggle {\"clientId\": \"\"}"}},
      {1002, &slot, true, {"activateSlot {\"clientId\": \"acc\", \"target\": \"folder\"}"}},
      {1004, &slot, false, {"changeServer {\"clientId\": \"acc\"}"}},
      {2002, &slot, false, {"changeServer {\"clientId\": \"acc\"}"}},
      {1005, &slot, false, {"repair {\"clientId\": \"acc\"}"}},
      {2003, &slot, false, {"repair {\"clientId\": \"acc\"}"}},
      {1006, &slot, true, {"fsToggle {\"clientId\": \"acc\"}"}},
      {1007, &slot, true, {"remoteToggle {\"clientId\": \"acc\"}"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    EXPECT_TRUE(TrayMenuCall(*f.bridge, c.id, c.slot, c.folder));
    ASSERT_TRUE(test::pumpUntil([&] { return calls.size() == c.calls.size(); })) << c.id;
    EXPECT_EQ(calls, c.calls) << c.id;
  }
  EXPECT_FALSE(TrayMenuCall(*f.bridge, 1003, &slot, false));

  // The default slot (no account) only shows the window.
  calls.clear();
  f.window->hide();
  TraySlot none;
  TrayMenuCall(*f.bridge, 1002, &none, true);
  settle();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(f.window->isVisible());

  // Remote access: "open" shows the window and sends nothing; other actions
  // are the method names.
  f.window->hide();
  RemoteOverlayAction(*f.bridge, "open", "acc");
  settle();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(f.window->isVisible());
  RemoteOverlayAction(*f.bridge, "fsToggle", "acc");
  NotesOverlayAction(*f.bridge, "acc");
  TextNoteOverlayAction(*f.bridge, "acc");
  ASSERT_TRUE(test::pumpUntil([&] { return calls.size() == 3; }));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"fsToggle {\"clientId\": \"acc\"}", "notesFromClipboard {\"clientId\": \"acc\"}",
                                      "textNote {\"clientId\": \"acc\"}"}));
}

TEST_F(TrayCallsTest, PhotoTellsWhetherTheWindowWasBroughtToFront) {
  f.window->show();
  f.window->activateWindow();
  ASSERT_TRUE(test::pumpUntil([&] { return f.window->isActiveWindow(); }));
  PhotoOverlayAction(*f.bridge, "scan", "acc");
  ASSERT_TRUE(test::pumpUntil([&] { return calls.size() == 1; }));
  EXPECT_EQ(calls[0], "photoAction {\"action\": \"scan\", \"clientId\": \"acc\", \"openedApp\": false}");
}

TEST_F(TrayCallsTest, PhotoActionTextsAreSentAsGivenExceptTheLaunchersEmptyOne) {
  // The photo overlay sends its own action text unchanged; only the folder
  // launcher, whose photo child has no text of its own, stands in "shoot".
  struct Case {
    bool launcher;
    const char* action;
    const char* sent;
  } cases[] = {
      {false, "shoot", "shoot"}, {false, "scan", "scan"}, {false, "", ""}, {true, "", "shoot"}, {true, "scan", "scan"},
  };
  for (const auto& c : cases) {
    calls.clear();
    f.window->hide();
    if (c.launcher) {
      FolderLauncherAction(*f.bridge, channel::tray::kPhotoAction, c.action, "acc", [](bool) {});
    } else {
      PhotoOverlayAction(*f.bridge, c.action, "acc");
    }
    ASSERT_TRUE(test::pumpUntil([&] { return calls.size() == 1; })) << c.action;
    EXPECT_EQ(calls[0],
              std::string("photoAction {\"action\": \"") + c.sent + "\", \"clientId\": \"acc\", \"openedApp\": true}")
        << c.launcher << " " << c.action;
  }
}

}  // namespace
}  // namespace ql::host
