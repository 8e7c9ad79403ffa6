/*
 * Drives a `DesktopBridge` with a real window and an in-process channel messenger, playing both
 * the application side and the background threads. The messenger puts its tasks in the Qt event
 * queue, so messages arrive only while events are processed; tests therefore act first, wait with
 * `pumpUntil`, and then compare. They cover status words, results filled on other threads, showing
 * and hiding the window, tray slots, unknown methods and teardown. The last test needs no bridge
 * and checks how a reply to a record toggle is turned into a bool.
 */
#include "host/bridge/desktop_bridge.h"

#include "common/vpn_channel_methods.h"
#include "host/bridge/record_toggle_result.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace ql::host {
namespace {

using channel::ChannelValue;
using test::pumpUntil;

// Every test gets a fresh messenger, window and bridge, so no status word or window state carries
// over.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : messenger([](std::function<void()> t) {
          // The queued connection defers the task even when it is posted from the UI thread
          // itself, so a handler never runs inside the call that caused it.
          QMetaObject::invokeMethod(&test::qtApp(), std::move(t), Qt::QueuedConnection);
        }) {}
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("bridge test");
    bridge = std::make_unique<DesktopBridge>(messenger, window.get());
  }
  void TearDown() override {
    // The bridge holds a plain pointer to the window, so it goes first. A test may already have
    // reset it, and a second reset does nothing.
    bridge.reset();
    window.reset();
  }

  // The listener keeps a reference to `events`, so the caller's vector must outlive `sub`.
  // Declaring it before `sub` ensures that.
  std::vector<std::string> listenAndCollect(channel::EventSubscription& sub, std::vector<std::string>& events) {
    channel::EventChannel app(messenger, std::string(channel::kVpnStatusChannel));
    sub = app.listen({[&events](const ChannelValue& v) { events.push_back(*v.get<std::string>()); }, {}, {}});
    return events;
  }

  // Declared first, so it is in place before the messenger and the bridge are made and is
  // destroyed after them.
  test::PrivateHome home;
  channel::ChannelMessenger messenger;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<DesktopBridge> bridge;
};

TEST_F(BridgeTest, StatusListenersGetTheCurrentWordAtOnceAndEveryLaterWord) {
  std::vector<std::string> events;
  channel::EventSubscription sub;
  listenAndCollect(sub, events);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], "disconnected");

  // Posted from other threads, as the pipe reader does; equal words are
  // forwarded each time.
  std::thread([&] {
    // The UI thread sits in `join` meanwhile, so posting must not wait for it. Nothing is
    // delivered until the pump below.
    bridge->postStatusWord("connecting");
    bridge->postStatusWord("connected");
    bridge->postStatusWord("connected");
  }).join();
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 4; }));
  // One greeting and three posted words make four, in posting order, with the repeated "connected"
  // kept.
  EXPECT_EQ(events, (std::vector<std::string>{"disconnected", "connecting", "connected", "connected"}));
  EXPECT_EQ(bridge->statusWord(), "connected");

  // Cancel, then listen again: the current word comes first.
  sub.cancel();
  events.clear();
  listenAndCollect(sub, events);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  // The greeting is the last word posted, not the initial "disconnected".
  EXPECT_EQ(events[0], "connected");
}

TEST_F(BridgeTest, AResultFilledOnAnotherThreadCompletesOnTheUiThread) {
  // The thread is noted inside the callback, since that is where the answer really arrives.
  struct Outcome {
    std::string text;
    std::thread::id thread;
  };
  std::vector<Outcome> outcomes;
  auto resultFor = [&outcomes] {
    return std::make_unique<channel::FunctionResult>(
        [&outcomes](const ChannelValue& v) {
          outcomes.push_back({"ok " + channel::describe(v), std::this_thread::get_id()});
        },
        [&outcomes](const channel::ChannelError& e) {
          outcomes.push_back(
              {"err " + e.code + "|" + e.message + "|" + channel::describe(e.details), std::this_thread::get_id()});
        });
  };
  // Both results are made here, then filled and handed over on the other thread, which gives up
  // ownership with the move.
  auto ok = std::make_unique<PendingResult>(resultFor());
  auto failed = std::make_unique<PendingResult>(resultFor());
  std::thread([&] {
    ok->value = channel::channelMap({{"privateKey", "a"}, {"publicKey", "b"}});
    bridge->postResult(std::move(ok));
    failed->fail("START", "invalid_boot_profile");
    bridge->postResult(std::move(failed));
  }).join();
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0].text, "ok {\"privateKey\": \"a\", \"publicKey\": \"b\"}");
  // `fail` was given only a code and a message, so the details read null.
  EXPECT_EQ(outcomes[1].text, "err START|invalid_boot_profile|null");
  for (const auto& o : outcomes) EXPECT_EQ(o.thread, std::this_thread::get_id());
}

// `showMainWindow` returns true when it had to bring the window up and false when it was already
// in front. `sendMainWindowBack` follows that: it hides a window that had been hidden and
// minimises one that had been in front.
TEST_F(BridgeTest, ShowAndSendBackFollowWhereTheWindowWas) {
  // Hidden → shown (true); send back hides it again.
  ASSERT_FALSE(window->isVisible());
  EXPECT_TRUE(bridge->showMainWindow());
  EXPECT_TRUE(window->isVisible());
  bridge->sendMainWindowBack();
  EXPECT_FALSE(window->isVisible());

  // Visible, in front → false; send back minimises.
  window->show();
  window->activateWindow();
  // Activation is granted by the window system some time later. Without the wait the window could
  // still count as not in front, and the next call would return true.
  ASSERT_TRUE(pumpUntil([&] { return window->isActiveWindow(); }));
  EXPECT_FALSE(bridge->showMainWindow());
  bridge->sendMainWindowBack();
  // Qt still reports a minimised window as visible, so both checks are needed to tell minimised
  // from hidden.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());

  // Minimised → true, and it comes back restored.
  EXPECT_TRUE(bridge->showMainWindow());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(BridgeTest, ActivateSlotCallsTheApplicationOnlyForAnAccount) {
  channel::MethodChannel app(messenger, std::string(channel::kTrayChannel));
  std::vector<std::string> calls;
  app.setMethodCallHandler([&](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
    calls.push_back(c.method + " " + channel::describe(c.arguments));
    r->success();
  });
  TraySlot account;
  account.clientId = "c-1";
  TraySlot defaultSlot;  // no client identifier yet
  // The flag selects the target: true sends "folder", false an empty string.
  bridge->activateSlot(&account, true);
  bridge->activateSlot(&account, false);
  bridge->activateSlot(&defaultSlot, true);
  bridge->activateSlot(nullptr, false);
  ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
  // The wait ends at the second call; this extra round lets a wrongly sent third one show up
  // before the comparison.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"activateSlot {\"clientId\": \"c-1\", \"target\": \"folder\"}",
                                             "activateSlot {\"clientId\": \"c-1\", \"target\": \"\"}"}));
  // The test never shows the window itself, so activating a slot must have done it.
  EXPECT_TRUE(window->isVisible());
}

TEST_F(BridgeTest, UnknownVpnMethodsAreLoggedAndNotImplemented) {
  ::setenv("QUILVPN_UI_LOG_LEVEL", "debug", 1);
  channel::MethodChannel app(messenger, std::string(channel::kVpnChannel));
  int notImplemented = 0;
  for (const char* m : {"moveTaskToBack", "noSuchMethod"}) {
    // Only the not-implemented callback is set, so any other kind of reply leaves the count short
    // and the wait below fails.
    app.invokeMethod(m, {}, std::make_unique<channel::FunctionResult>(nullptr, nullptr, [&] { ++notImplemented; }));
  }
  ASSERT_TRUE(pumpUntil([&] { return notImplemented == 2; }));
  EXPECT_EQ(home.logText(), "method=moveTaskToBack\nmethod=noSuchMethod\n");
}

TEST_F(BridgeTest, TeardownDropsUndeliveredWorkWithoutAnswering) {
  bool answered = false;
  // Any reply, even an error, would reach this callback, so `answered` staying false shows that
  // none was given.
  auto pending = std::make_unique<PendingResult>(std::make_unique<RecordToggleResult>([&](bool) { answered = true; }));
  bridge->postResult(std::move(pending));
  // Atomic because the worker thread writes them while this thread reads.
  std::atomic<bool> started{false}, ran{false};
  // A worker task still running at teardown is waited for, a queued one dropped.
  WorkerQueue& worker = bridge->worker();
  worker.post([&] {
    started = true;
    worker.sleepFor(std::chrono::seconds(30));
    ran = true;
  });
  bool secondRan = false;
  worker.post([&] { secondRan = true; });
  // Without this wait the reset could find the first task still queued and drop it, and `ran`
  // would stay false.
  ASSERT_TRUE(ql::test::Eventually([&] { return started.load(); }));
  bridge.reset();  // must not wait 30 s
  // The task went on past its sleep to the end, so teardown cut the sleep short and then waited
  // for the task.
  EXPECT_TRUE(ran);
  EXPECT_FALSE(secondRan);
  // Gives a delivery left in the event queue its chance to run; with the bridge gone it must not
  // answer.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
}

// Any reply other than the bool true counts as off, including the number 1, an error and not
// implemented.
TEST(RecordToggleResultTest, OnlyTheBoolTrueTurnsOn) {
  struct Case {
    std::function<void(channel::MethodResult&)> reply;
    bool expected;
  } cases[] = {
      {[](channel::MethodResult& r) { r.success(true); }, true},
      {[](channel::MethodResult& r) { r.success(false); }, false},
      {[](channel::MethodResult& r) { r.success(); }, false},
      {[](channel::MethodResult& r) { r.success(1); }, false},
      {[](channel::MethodResult& r) { r.error("E", "m"); }, false},
      {[](channel::MethodResult& r) { r.notImplemented(); }, false},
  };
  for (const auto& c : cases) {
    std::vector<bool> got;
    RecordToggleResult r([&](bool on) { got.push_back(on); });
    c.reply(r);
    r.success(true);  // a second reply is ignored
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.expected);
  }
  int calls = 0;
  {
    // Destroyed at the end of the block without a reply: the callback is not called, not even with
    // false.
    RecordToggleResult r([&](bool) { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ql::host
