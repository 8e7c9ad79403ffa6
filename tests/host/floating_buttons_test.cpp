// The floating VPN buttons as the application drives them through
// "quilvpn/vpn", on the offscreen platform with hand-moved timers: where
// they go, what they look like, and what their gestures and menu send on
// "quilvpn/tray".
#include "host/overlays/floating_buttons.h"

#include "app/core/state/timer_source.h"
#include "host/overlays/overlay_painter.h"
#include "host/overlays/overlay_placement.h"
#include "tests/host/overlay_test_support.h"
#include "tests/host/recording_icon_host.h"
#include "tests/host/vpn_channel_fixture.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace ql::host {
namespace {

using channel::ChannelList;
using channel::channelMap;
using channel::ChannelValue;

// One entry of the "targets" list. The owner flag defaults to false, so a test names an owner only
// where it matters.
ChannelValue target(int n, const std::string& id, bool owner = false) {
  return channelMap({{"n", n}, {"clientId", id}, {"owner", owner}});
}

// Runs the bridge on a hand-moved clock, an ini file in a private home and fixed 96 dpi metrics,
// so sizes, waits and saved places do not depend on the machine. Timers, settings and metrics are
// handed over as plain pointers and have to outlive the bridge.
class FloatingButtonsTest : public ::testing::Test {
 protected:
  FloatingButtonsTest() : timers(clock) {
    settings = MakeIniHostSettings(home.tmp.file("config/host.ini"));
    BridgeServices s;
    // The fixture starts no service on this path, so the buttons are tested without a helper.
    s.helper.socketPath = home.tmp.file("runtime/none.sock");
    // The state is made once, when the lambda is created, so each icon host it returns works on
    // the same one.
    s.trayHost = [st = std::make_shared<test::RecordingIconHost::State>()] {
      return std::make_unique<test::RecordingIconHost>(st);
    };
    s.timers = &timers;
    s.settings = settings.get();
    s.overlayMetrics = &metrics;
    f = std::make_unique<test::VpnChannelFixture>(std::move(s));
    // Records what the host sends as "method arguments" text and answers with success, so the
    // tests compare plain strings.
    f->tray->setMethodCallHandler([this](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
      calls.push_back(c.method + " " + channel::describe(c.arguments));
      r->success();
    });
  }
  // The call handler writes to `calls`, which is declared after `f` and would be destroyed before
  // it. Resetting `f` here ends the bridge while everything it points to still exists.
  ~FloatingButtonsTest() override { f.reset(); }

  // `accounts` is separate from the number of targets: a change in it alone remakes the buttons
  // and decides whether badges are drawn. A failed assertion leaves only this helper, not the test
  // that called it.
  void show(ChannelList targets, int accounts = 1, bool enabled = true) {
    ASSERT_EQ(f->call("setFloatingOverlay",
                      channelMap({{"enabled", enabled}, {"accounts", accounts}, {"targets", std::move(targets)}}))
                  .describe(),
              "ok null");
  }
  // The word is posted, not applied at once, so events are pumped until the bridge reports it.
  // Colours may be read only after that.
  void status(const std::string& word) {
    f->bridge->postStatusWord(word);
    ASSERT_TRUE(test::pumpUntil([&] { return f->bridge->statusWord() == word; }));
  }
  const std::vector<FloatingButton>& buttons() { return f->bridge->floating().buttons(); }
  VpnButtonWindow* window(std::size_t i) { return buttons().at(i).window.get(); }
  // Half way down the 52 pixel button and 8 pixels from its left edge, where the plain disc colour
  // shows beside the shield.
  QColor fill(std::size_t i) { return window(i)->look().pixelColor(8, 26); }
  // Lets posted channel calls arrive.
  void settle() {
    // Several rounds, because handling one posted event can post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The open menu's texts from top to bottom, with "-" for a separator; empty when no menu is
  // open.
  std::vector<std::string> menuTexts() {
    std::vector<std::string> out;
    QMenu* menu = f->bridge->floating().openMenu();
    if (menu == nullptr) return out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }
  // Finds an item by its number, since the text of the toggle item changes with the state.
  void choose(int item) {
    QMenu* menu = f->bridge->floating().openMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      // An action without data reads as 0 and so matches none of the item numbers, which start at
      // 2001.
      if (a->data().toInt() == item) {
        a->trigger();
        return;
      }
    }
    FAIL() << "no item " << item;
  }
  std::vector<QPoint> places() {
    std::vector<QPoint> out;
    for (const auto& b : buttons()) out.push_back(b.window->pos());
    return out;
  }

  test::PrivateHome home;
  const OverlayMetrics metrics = OverlayMetrics::forDpi(96);
  // Declared before `timers`, whose constructor takes it.
  ManualClock clock;
  ManualTimerSource timers;
  std::unique_ptr<HostSettings> settings;
  std::unique_ptr<test::VpnChannelFixture> f;
  std::vector<std::string> calls;
  const QColor blue{30, 136, 229}, green{22, 199, 133}, orange{240, 150, 40};
};

// The stack starts at the bottom right of the work area, and each next button stands 62 pixels
// higher: 52 for the button and 10 for the gap. On a 1920×1080 area starting at 0,0 that gives x =
// 1844 and y = 908, 846 and 784.
TEST_F(FloatingButtonsTest, ButtonsStackUpAndStayPutForTheSameAccounts) {
  show({target(1, "a", true), target(2, "b"), target(3, "c")}, 3);
  ASSERT_EQ(buttons().size(), 3u);
  const QRect work = ScreenLayout::current().primaryWorkArea;
  const int x = work.x() + work.width() - 24 - 52;
  const int y = work.y() + work.height() - 120 - 52;
  EXPECT_EQ(places(), (std::vector<QPoint>{{x, y}, {x, y - 62}, {x, y - 124}}));
  for (const auto& b : buttons()) {
    EXPECT_TRUE(b.window->isVisible());
    EXPECT_EQ(b.window->objectName(), "QuilVpnOverlayWnd");
    EXPECT_EQ(b.window->windowTitle(), "QuilVPN");
    EXPECT_EQ(b.window->size(), QSize(52, 52));
  }

  // The user drags account 2's button; the same accounts again (with a new
  // owner) move and remake nothing.
  QPointer<VpnButtonWindow> second = window(1);
  // From (x, y - 62) the drag ends at (x - 40, y - 92), a place no column slot has, so a button
  // put back in the column would be noticed.
  test::pressAndMove(second, -40, -30);
  const QPoint dragged(x - 40, y - 62 - 30);
  ASSERT_EQ(second->pos(), dragged);
  show({target(1, "a"), target(2, "b", true), target(3, "c")}, 3);
  // The same pointer shows that the window was kept, not replaced by another at the same place.
  EXPECT_EQ(window(1), second.data());
  EXPECT_EQ(places(), (std::vector<QPoint>{{x, y}, dragged, {x, y - 124}}));
  EXPECT_FALSE(buttons()[0].owner);
  EXPECT_TRUE(buttons()[1].owner);

  // Another account count remakes them: the dragged one at its saved place.
  show({target(1, "a"), target(2, "b"), target(3, "c")}, 2);
  // The QPointer turns null once the old window is destroyed, which may take a turn of the event
  // loop.
  EXPECT_TRUE(test::pumpUntil([&] { return second.isNull(); }));
  EXPECT_EQ(places(), (std::vector<QPoint>{{x, y}, dragged, {x, y - 124}}));

  // Switched off, every button goes; the places stay saved.
  show({}, 1, false);
  EXPECT_TRUE(buttons().empty());
  settle();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "QuilVpnOverlayWnd");
  EXPECT_EQ(LoadOverlayPosition(settings.get(), "vpn_", "b"), dragged);

  // Without targets one button stands for the default account, saved under
  // "vpn_".
  show({}, 1);
  ASSERT_EQ(buttons().size(), 1u);
  EXPECT_EQ(buttons()[0].clientId, "");
  test::pressAndMove(window(0), 0, 20);
  EXPECT_EQ(LoadOverlayPosition(settings.get(), "vpn_", ""), QPoint(x, y + 20));
}

// Places are written straight to the settings before the buttons exist, so the first show has to
// read them. The 7 byte value is ignored and its button takes the second slot of the column, hence
// the extra 62. The off-screen one keeps its y of 80 and only its x is pulled in, to right - 52.
TEST_F(FloatingButtonsTest, SavedPlacesCountOnlyAsEightBytesOnAScreen) {
  const QRect work = ScreenLayout::current().primaryWorkArea;
  const int right = work.x() + work.width();
  const int bottom = work.y() + work.height();
  settings->writeBytes(kOverlayPositionsSection, "vpn_kept", EncodeOverlayPosition(QPoint(100, 80)));
  settings->writeBytes(kOverlayPositionsSection, "vpn_short", EncodeOverlayPosition(QPoint(100, 80)).left(7));
  settings->writeBytes(kOverlayPositionsSection, "vpn_gone", EncodeOverlayPosition(QPoint(right + 500, 80)));
  show({target(1, "kept"), target(2, "short"), target(3, "gone")}, 1);
  EXPECT_EQ(places(), (std::vector<QPoint>{{100, 80},
                                           {right - 24 - 52, bottom - 120 - 52 - 62},
                                           // A screen since unplugged: back into the work area.
                                           {right - 52, 80}}));
}

// One press can end as a tap, a drag or a hold; distance and time decide which. The timers move
// only by advance(), so both sides of a limit can be checked exactly.
TEST_F(FloatingButtonsTest, TapsDragsLongPressesAndTheMenu) {
  show({target(1, "a", true), target(2, "b")}, 2);
  VpnButtonWindow* a = window(0);

  // A tap (6 pixels are still one) toggles that account and looks pressed
  // for 110 ms.
  test::pressAndMove(a, 6, 0);
  EXPECT_TRUE(a->pressedLook());
  EXPECT_EQ(fill(0), PressedColor(blue));
  timers.advance(110);
  EXPECT_FALSE(a->pressedLook());
  EXPECT_EQ(fill(0), blue);
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"toggle {\"clientId\": \"a\"}"});

  // 4 and 5 pixels apart are more than 6: a drag, saved, nothing sent.
  calls.clear();
  // The distance is measured in a straight line: the root of 16 + 25 is about 6.4, over the limit
  // although neither axis is.
  const QPoint from = window(1)->pos();
  test::pressAndMove(window(1), 4, 5);
  settle();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(LoadOverlayPosition(settings.get(), "vpn_", "b"), from + QPoint(4, 5));

  // Held 450 ms: the menu opens, the release sends nothing.
  test::pressAndMove(a, 0, 0, false);
  // The button is still down. One millisecond short of the limit there is no menu, and the next
  // millisecond opens it.
  timers.advance(449);
  EXPECT_EQ(f->bridge->floating().openMenu(), nullptr);
  timers.advance(1);
  EXPECT_TRUE(a->pressedLook());
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Включить VPN", "-", "Открыть Quillon Link", "Сменить сервер",
                                                   "Починить интернет"}));
  test::sendMouse(a, QEvent::MouseButtonRelease, a->geometry().center());
  settle();
  EXPECT_TRUE(calls.empty());

  // Its items act for the button's account.
  struct Case {
    int item;
    std::vector<std::string> calls;
  } cases[] = {
      {2004, {"toggle {\"clientId\": \"a\"}"}},
      {2002, {"changeServer {\"clientId\": \"a\"}"}},
      {2003, {"repair {\"clientId\": \"a\"}"}},
      {2001, {}},
  };
  // Hidden first, so that its being visible after the loop can only come from item 2001, which
  // sends nothing on the channel.
  f->window->hide();
  for (const auto& c : cases) {
    calls.clear();
    // A right button release opens the menu without a hold, so each case starts with a menu of its
    // own.
    test::sendMouse(a, QEvent::MouseButtonRelease, a->geometry().center(), Qt::RightButton);
    choose(c.item);
    settle();
    EXPECT_EQ(calls, c.calls) << c.item;
  }
  // "Open" brings the main window up.
  EXPECT_TRUE(f->window->isVisible());
}

// The tunnel belongs to one account, so the state word colours that account's button alone. An
// error looks like a disconnected tunnel: blue, with the offer to connect.
TEST_F(FloatingButtonsTest, OnlyTheOwnersButtonFollowsTheState) {
  show({target(1, "a", true), target(2, "b")}, 1);
  struct Case {
    const char* word;
    QColor owner;
    const char* ownerItem;
  } cases[] = {
      {"connecting", orange, "Выключить VPN"},
      {"connected", green, "Выключить VPN"},
      {"error", blue, "Включить VPN"},
      {"disconnected", blue, "Включить VPN"},
  };
  for (const auto& c : cases) {
    status(c.word);
    EXPECT_EQ(fill(0), c.owner) << c.word;
    EXPECT_EQ(fill(1), blue) << c.word;
    test::sendMouse(window(0), QEvent::MouseButtonRelease, QPoint(), Qt::RightButton);
    EXPECT_EQ(menuTexts().front(), c.ownerItem) << c.word;
    // Another account's button offers to connect even while the tunnel runs.
    test::sendMouse(window(1), QEvent::MouseButtonRelease, QPoint(), Qt::RightButton);
    EXPECT_EQ(menuTexts().front(), "Включить VPN") << c.word;
  }
  // Without a button the items follow the state word itself, as they do for the owner.
  EXPECT_EQ(FloatingButtonMenuItems(nullptr, "connected").front().text, "Выключить VPN");

  // A new owner is painted at once; badges come with two accounts or more.
  status("connected");
  show({target(1, "a"), target(2, "b", true)}, 1);
  EXPECT_EQ(fill(0), blue);
  EXPECT_EQ(fill(1), green);
  // The last argument is the badge number: 0 draws none with a single account, and below, with two
  // accounts, account 2 gets a 2.
  EXPECT_EQ(window(1)->look(), DrawVpnButton(OverlayMetrics::forDpi(96), "connected", false, 0));
  show({target(1, "a"), target(2, "b", true)}, 2);
  EXPECT_EQ(window(1)->look(), DrawVpnButton(OverlayMetrics::forDpi(96), "connected", false, 2));
  // Enlarged four times, from 52 to 208 pixels, for viewing by eye.
  window(1)->look().scaled(208, 208).save(QString::fromStdString(test::artifactPath("floating-owner-connected-2.png")));
}

// The bridge goes away in the middle of a press, while the hold timer is still waiting. A timer
// left behind would later fire for a window that no longer exists.
TEST_F(FloatingButtonsTest, TeardownTakesTheButtonsAndTheirTimers) {
  show({target(1, "a", true)}, 1);
  QPointer<VpnButtonWindow> a = window(0);
  test::pressAndMove(a, 0, 0, false);
  EXPECT_GT(timers.pending(), 0);
  f->bridge.reset();
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(timers.pending(), 0);
  settle();
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace ql::host
