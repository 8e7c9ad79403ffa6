// The window every floating button family builds on: what it is to the
// window system, and how presses, moves and time become gestures.
#include "host/overlays/overlay_button_window.h"

#include "host/overlays/overlay_painter.h"
#include "tests/host/host_test_support.h"
#include "tests/host/overlay_test_support.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace ql::host {
namespace {

// Feeds made-up mouse events and hand-moved time to a concrete button and compares the gestures it
// reports. RecordingButton turns each gesture hook into a word in one list, so a test sees which
// hooks ran, how often and in what order. The fixture's make() shows the window at (400, 300), the
// starting point for the position checks. Holds and the pressed look end only when a test advances
// the timers, which puts their limits under test to the millisecond.
class RecordingButton : public OverlayButtonWindow {
 public:
  RecordingButton(OverlayGestureRules rules, TimerSource& timers)
      : OverlayButtonWindow("TestOverlay", "Test", OverlayMetrics::forDpi(96), rules, timers) {}
  std::vector<std::string> gestures;
  // Runs inside the tap hook, so a test can act while the mouse event is still being handled. May
  // stay empty.
  std::function<void()> whenTapped;

 protected:
  // Passing on pressedLook() makes the pressed state visible as a colour in the picture.
  QImage paintLook() override { return DrawVpnButton(metrics(), "connected", pressedLook(), 0); }
  void onTap() override {
    gestures.push_back("tap");
    if (whenTapped) whenTapped();
  }
  void onLongPress() override { gestures.push_back("long"); }
  void onDoubleClick() override { gestures.push_back("double"); }
  void onDragged() override { gestures.push_back("drag"); }
  void onRightClick() override { gestures.push_back("right"); }
};

class OverlayButtonWindowTest : public ::testing::Test {
 protected:
  // Qt needs its application object before any widget exists, so it is set up here rather than in
  // make().
  OverlayButtonWindowTest() : timers(clock) { test::qtApp(); }
  std::unique_ptr<RecordingButton> make(OverlayGestureRules rules) {
    auto w = std::make_unique<RecordingButton>(rules, timers);
    w->showAt(QPoint(400, 300));
    return w;
  }
  // Must stay declared before timers: members are built in this order, and timers is built from
  // the clock.
  ManualClock clock;
  ManualTimerSource timers;
};

TEST_F(OverlayButtonWindowTest, AFramelessTopMostWindowThatNeverTakesTheFocus) {
  auto w = make({});
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->objectName(), "TestOverlay");
  EXPECT_EQ(w->windowTitle(), "Test");
  EXPECT_EQ(w->geometry(), QRect(400, 300, 52, 52));
  const Qt::WindowFlags flags = w->windowFlags();
  for (Qt::WindowType f : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(flags.testFlag(f)) << f;
  }
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(w->isActiveWindow());
  // Only the round picture takes clicks; the corners let them through.
  EXPECT_TRUE(w->mask().contains(QPoint(26, 26)));
  // At 52 pixels wide the columns run from 0 to 51, so (0, 0) and (51, 0) are the two top corner
  // pixels.
  EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(w->mask().contains(QPoint(51, 0)));
}

TEST_F(OverlayButtonWindowTest, MovesFurtherThanSixPixelsDrag) {
  using Drag = OverlayGestureRules::Drag;
  // The two rules part on diagonal moves. By distance, (4, 5) gives 16 + 25 = 41, more than 6 * 6
  // = 36, and drags; by axis neither 4 nor 5 exceeds 6, so it stays a tap. Exactly 6 pixels is
  // still a tap under both.
  struct Case {
    Drag rule;
    int dx, dy;
    bool drags;
  } cases[] = {
      {Drag::kDistance, 0, 0, false},   {Drag::kDistance, 6, 0, false},    {Drag::kDistance, 0, -6, false},
      {Drag::kDistance, 7, 0, true},    {Drag::kDistance, 4, 5, true},     {Drag::kDistance, -5, -4, true},
      {Drag::kEitherAxis, 4, 5, false}, {Drag::kEitherAxis, 6, -6, false}, {Drag::kEitherAxis, 0, 7, true},
      {Drag::kEitherAxis, -7, 1, true},
  };
  for (const auto& c : cases) {
    // A new window for each case, so the gesture list starts empty and the position starts at
    // (400, 300).
    auto w = make({c.rule, 450, false});
    test::pressAndMove(w.get(), c.dx, c.dy);
    const std::string what = std::to_string(int(c.rule)) + " " + std::to_string(c.dx) + "," + std::to_string(c.dy);
    EXPECT_EQ(w->gestures, std::vector<std::string>{c.drags ? "drag" : "tap"}) << what;
    // A drag carries the window along; anything less leaves it.
    EXPECT_EQ(w->pos(), c.drags ? QPoint(400 + c.dx, 300 + c.dy) : QPoint(400, 300)) << what;
    // The long press does not follow a release.
    timers.advance(1000);
    // 1000 ms is well past the 450 ms limit, so a timer that outlived the release would add a
    // second word.
    EXPECT_EQ(w->gestures.size(), 1u) << what;
  }
}

TEST_F(OverlayButtonWindowTest, HoldingIsALongPressUnlessItDragsFirst) {
  auto w = make({OverlayGestureRules::Drag::kDistance, 450, false});
  // The last argument leaves the button held down. Three pixels are too few to drag, so the long
  // press stays due.
  test::pressAndMove(w.get(), 3, 0, false);
  // 449 and then 1 pin the limit to exactly 450 ms.
  timers.advance(449);
  EXPECT_TRUE(w->gestures.empty());
  timers.advance(1);
  EXPECT_EQ(w->gestures, std::vector<std::string>{"long"});
  // The button is no longer held: moving and letting go do nothing.
  test::sendMouse(w.get(), QEvent::MouseMove, w->geometry().center() + QPoint(30, 0));
  // A move of 30 pixels would be a drag if the press still counted, so an unchanged list and
  // position show that the long press ended it.
  test::sendMouse(w.get(), QEvent::MouseButtonRelease, w->geometry().center() + QPoint(30, 0));
  EXPECT_EQ(w->gestures, std::vector<std::string>{"long"});
  EXPECT_EQ(w->pos(), QPoint(400, 300));

  // A drag started before the time is up is no long press.
  w->gestures.clear();
  test::pressAndMove(w.get(), 0, 7, false);
  timers.advance(1000);
  // Neither "long" nor "drag" yet: a drag is reported once, when the button is let go, not when it
  // begins.
  EXPECT_TRUE(w->gestures.empty());
  test::sendMouse(w.get(), QEvent::MouseButtonRelease, QPoint(0, 0));
  EXPECT_EQ(w->gestures, std::vector<std::string>{"drag"});

  // Without a long press a hold is a tap.
  auto plain = make({});
  test::pressAndMove(plain.get(), 0, 0, false);
  timers.advance(5000);
  test::sendMouse(plain.get(), QEvent::MouseButtonRelease, plain->geometry().center());
  EXPECT_EQ(plain->gestures, std::vector<std::string>{"tap"});
}

TEST_F(OverlayButtonWindowTest, DoubleClicksAndRightClicks) {
  for (bool doubleClicks : {false, true}) {
    auto w = make({OverlayGestureRules::Drag::kDistance, 0, doubleClicks});
    const QPoint c = w->geometry().center();
    test::sendMouse(w.get(), QEvent::MouseButtonPress, c);
    test::sendMouse(w.get(), QEvent::MouseButtonRelease, c);
    // Qt sends a double click event in place of the second press, so the whole sequence is press,
    // release, double click, release.
    test::sendMouse(w.get(), QEvent::MouseButtonDblClick, c);
    test::sendMouse(w.get(), QEvent::MouseButtonRelease, c);
    // No right press comes first: the release alone is enough for the right click gesture.
    test::sendMouse(w.get(), QEvent::MouseButtonRelease, c, Qt::RightButton);
    // Without double clicks the second press is one more tap; with them,
    // its release does nothing.
    const std::vector<std::string> expected = doubleClicks ? std::vector<std::string>{"tap", "double", "right"}
                                                           : std::vector<std::string>{"tap", "tap", "right"};
    EXPECT_EQ(w->gestures, expected);
  }
}

TEST_F(OverlayButtonWindowTest, PressedLookLastsAHundredAndTenMilliseconds) {
  auto w = make({});
  // (8, 26) lies on the plain disc left of the shield, where the fill colour shows unmixed.
  const QColor normal = w->look().pixelColor(8, 26);
  w->showPressedLook();
  EXPECT_TRUE(w->pressedLook());
  // The fill of the "connected" picture, (22, 199, 133) at rest, in its pressed shade.
  EXPECT_EQ(w->look().pixelColor(8, 26), QColor(15, 143, 95));
  timers.advance(109);
  EXPECT_TRUE(w->pressedLook());
  timers.advance(1);
  EXPECT_FALSE(w->pressedLook());
  // The flag alone is not enough: the picture must have been drawn again when the time ran out.
  EXPECT_EQ(w->look().pixelColor(8, 26), normal);
}

TEST_F(OverlayButtonWindowTest, AWindowDeletedByItsOwnGestureGoesAfterIt) {
  OverlayWindowPtr<RecordingButton> w(new RecordingButton({}, timers));
  w->showAt(QPoint(10, 10));
  // Turns null when the window is destroyed but does not keep it alive, so it can tell when the
  // deletion really happens.
  QPointer<RecordingButton> watch = w.get();
  // Lets go of the window from within its own tap. Destroying it on the spot would leave the
  // running event handler working on a dead object.
  w->whenTapped = [&] { w.reset(); };
  test::pressAndMove(watch.data(), 0, 0);
  // Still there while its event ran, hidden and silent; gone afterwards.
  ASSERT_FALSE(watch.isNull());
  EXPECT_FALSE(watch->isVisible());
  // The middle of the window: 10 + 26 on both axes. A press and release here would be a second
  // "tap" if the hidden window still listened.
  test::sendMouse(watch.data(), QEvent::MouseButtonPress, QPoint(36, 36));
  test::sendMouse(watch.data(), QEvent::MouseButtonRelease, QPoint(36, 36));
  EXPECT_EQ(watch->gestures, std::vector<std::string>{"tap"});
  // No event loop runs in the test, so the postponed deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(timers.pending(), 0);
}

}  // namespace
}  // namespace ql::host
