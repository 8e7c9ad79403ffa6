// The tray as the application drives it through "quilvpn/vpn", drawn into a
// recording notification area, with hand-moved timers for the click delay
// and the spinner.
#include "host/tray/tray_icons.h"

#include "app/core/state/timer_source.h"
#include "host/bridge/host_events.h"
#include "host/tray/tray_icon_painter.h"
#include "tests/host/recording_icon_host.h"
#include "tests/host/vpn_channel_fixture.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <set>

namespace ql::host {
namespace {

using channel::ChannelList;
using channel::channelMap;
using channel::ChannelValue;

// Counts the quit requests that reach the main window.
class QuitWatch : public QObject {
 public:
  int quits = 0;
  // Returning false lets the event go on to the window, so counting does not change how the
  // request is handled.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == kQuitEventType) ++quits;
    return false;
  }
};

// One slot entry as setSlots sends it. The label follows from n, so number 12 reads "Аккаунт 12"
// wherever it stands in the list. An empty id makes the entry unusable.
ChannelValue slotArg(int n, std::string id, bool owner = false, bool syncing = false) {
  return channelMap({{"n", n},
                     {"clientId", id},
                     {"label", "Аккаунт " + std::to_string(n)},
                     {"vpnOwner", owner},
                     {"syncing", syncing}});
}

// Requests go in through f->call or event(), and their effects are read back from two records:
// icons holds what the tray drew and the menu it opened, calls holds what it asked of the
// application. The tray's timers move only with timers.advance().
class TrayIconsTest : public ::testing::Test {
 protected:
  TrayIconsTest() : timers(clock) {
    BridgeServices s;
    s.helper.socketPath = home.tmp.file("runtime/none.sock");
    // The lambda holds its own reference to the record and hands it to the host, so the record can
    // still be read after the host is gone.
    s.trayHost = [st = icons] { return std::make_unique<test::RecordingIconHost>(st); };
    s.timers = &timers;
    f = std::make_unique<test::VpnChannelFixture>(std::move(s));
    f->tray->setMethodCallHandler([this](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
      calls.push_back(c.method + " " + channel::describe(c.arguments));
      r->success();
    });
    f->window->installEventFilter(&quitWatch);
  }
  // Members die in reverse order, so calls would go before f without this reset. The handler given
  // to f->tray writes to calls through this, so the fixture has to end first.
  ~TrayIconsTest() override { f.reset(); }

  void setSlots(ChannelList list, int accounts, std::optional<ChannelValue> strings = std::nullopt) {
    channel::ChannelMap m{{"slots", std::move(list)}, {"accounts", accounts}};
    if (strings) m.emplace("strings", *strings);
    ASSERT_EQ(f->call("setTraySlots", m).describe(), "ok null");
  }
  // Pumps events until the bridge holds the posted word. If it already holds that word the wait
  // ends at once, so this helper cannot wait for the effect of a repeated word.
  void status(const std::string& word) {
    f->bridge->postStatusWord(word);
    ASSERT_TRUE(test::pumpUntil([&] { return f->bridge->statusWord() == word; }));
  }
  std::set<int> iconIds() const {
    std::set<int> ids;
    for (const auto& [id, icon] : icons->icons) ids.insert(id);
    return ids;
  }
  std::string tooltip(int id) const { return icons->icons.at(id).tooltip.toStdString(); }
  const QImage& image(int id) const { return icons->icons.at(id).image; }
  void event(int id, TrayEvent e) { icons->handler(id, e); }
  // Lets posted channel calls arrive.
  void settle() {
    // There is no condition to wait for: the tests compare the whole list of calls, so an
    // unexpected extra call must get its chance to arrive too.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  test::PrivateHome home;
  ManualClock clock;
  ManualTimerSource timers;
  std::shared_ptr<test::RecordingIconHost::State> icons = std::make_shared<test::RecordingIconHost::State>();
  QuitWatch quitWatch;
  std::unique_ptr<test::VpnChannelFixture> f;
  std::vector<std::string> calls;
};

TEST_F(TrayIconsTest, TheDefaultSlotShowsBothIconsFromTheStartAndFollowsTheState) {
  // Icon ids come from the position in the slot list, counted from 1: the position itself for the
  // VPN icon and 100 more for the folder icon.
  EXPECT_EQ(iconIds(), (std::set<int>{1, 101}));
  EXPECT_EQ(tooltip(1), "Quillon Link — VPN выключен");
  EXPECT_EQ(tooltip(101), "Quillon Link — Моя папка — раздача выключена");
  EXPECT_EQ(image(1), DrawVpnTrayIcon(kTrayGrey, 0));
  EXPECT_EQ(image(101), DrawFolderTrayIcon(kTrayGrey, true, 0, 0));

  const std::tuple<const char*, TrayColor, const char*> steps[] = {
      {"connecting", kTrayAmber, "Quillon Link — VPN подключается…"},
      {"connected", kTrayGreen, "Quillon Link — VPN подключён"},
      {"error", kTrayRed, "Quillon Link — Ошибка VPN"},
      {"disconnected", kTrayGrey, "Quillon Link — VPN выключен"},
  };
  for (const auto& [word, colour, tip] : steps) {
    status(word);
    EXPECT_EQ(image(1), DrawVpnTrayIcon(colour, 0)) << word;
    EXPECT_EQ(tooltip(1), tip);
  }

  // The folder state reaches the default slot until the application sends
  // slots of its own.
  ASSERT_EQ(f->call("setFolderTray", channelMap({{"online", true}, {"syncEnabled", false}})).describe(), "ok null");
  EXPECT_EQ(tooltip(101), "Quillon Link — Моя папка — доступ через интернет");
  EXPECT_EQ(image(101), DrawFolderTrayIcon(kTrayGreen, false, 0, 0));
}

TEST_F(TrayIconsTest, AShorterSlotListRemovesTheExtraIcons) {
  ChannelList many;
  // Of the 26 entries the second has no id and is dropped, and the first 20 of the remaining 25
  // are kept. Position 2 is therefore account 3 and position 20 is account 21. Had the list been
  // cut to 20 before the drop, only 19 slots would remain and icons 20 and 120 would be absent.
  for (int i = 1; i <= 26; ++i) many.push_back(slotArg(i, i == 2 ? "" : "c" + std::to_string(i)));
  setSlots(many, 26);
  std::set<int> twenty;
  for (int i = 1; i <= 20; ++i) twenty.insert({i, 100 + i});
  EXPECT_EQ(iconIds(), twenty);
  EXPECT_EQ(tooltip(2), "Аккаунт 3 — VPN включён под другим аккаунтом");  // the slot without an id was dropped
  EXPECT_EQ(tooltip(120), "Аккаунт 21 — Моя папка — раздача выключена");
  EXPECT_EQ(image(120), DrawFolderTrayIcon(kTrayGrey, true, 0, 21));

  icons->clearLog();
  setSlots({slotArg(1, "c1"), slotArg(2, "c2"), slotArg(3, "c3")}, 3);
  EXPECT_EQ(iconIds(), (std::set<int>{1, 2, 3, 101, 102, 103}));
  std::vector<std::string> removed;
  for (const auto& line : icons->log)
    if (line.starts_with("remove")) removed.push_back(line);
  std::vector<std::string> expected;
  for (int i = 4; i <= 20; ++i) expected.push_back("remove " + std::to_string(i));
  for (int i = 104; i <= 120; ++i) expected.push_back("remove " + std::to_string(i));
  // The order of removal is not checked. Both lists are sorted as text, where "remove 10" comes
  // before "remove 4", so they stay comparable.
  std::sort(removed.begin(), removed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
}

TEST_F(TrayIconsTest, ASlotListWithoutUsableSlotsKeepsTheDefaultIcons) {
  setSlots({slotArg(1, "")}, 1);
  // With no usable list before it, such a list does not count as the application's own, so the
  // default slot goes on following the folder state.
  EXPECT_FALSE(f->bridge->ui().slotsFromApp);
  EXPECT_EQ(iconIds(), (std::set<int>{1, 101}));

  setSlots({slotArg(1, "a"), slotArg(2, "b")}, 2);
  setSlots({slotArg(1, ""), slotArg(2, "")}, 2);
  // The usable list before this one set the flag, and it stays set although the default slot is
  // shown again.
  EXPECT_TRUE(f->bridge->ui().slotsFromApp);
  EXPECT_EQ(iconIds(), (std::set<int>{1, 101}));
  EXPECT_TRUE(tooltip(1).starts_with("Quillon Link — "));
  // Its menu still ends the program.
  event(1, TrayEvent::kContextMenu);
  ASSERT_TRUE(icons->menu);
  EXPECT_EQ(icons->menu->items.back().id, kMenuQuit);
  ASSERT_TRUE(icons->choose(kMenuQuit));
  EXPECT_TRUE(test::pumpUntil([&] { return quitWatch.quits == 1; }));
}

TEST_F(TrayIconsTest, OwnerBadgesAndApplicationTextsShowOnEachSlot) {
  // Account 12 stands second, so its VPN icon is 2. Empty strings count as not sent: vpnOther
  // keeps its built-in text below, while vpnOn is replaced.
  setSlots({slotArg(1, "a", true), slotArg(12, "b", false)}, 2,
           channelMap({{"vpnOn", "VPN on"}, {"vpnOther", ""}, {"menuQuit", ""}}));
  status("connected");
  EXPECT_EQ(image(1), DrawVpnTrayIcon(kTrayGreen, 1));
  EXPECT_EQ(tooltip(1), "Аккаунт 1 — VPN on");
  EXPECT_EQ(image(2), DrawVpnTrayIcon(kTrayGrey, 2));  // account 12 shows the digit 2
  EXPECT_EQ(tooltip(2), "Аккаунт 12 — VPN включён под другим аккаунтом");

  // An unchanged owner flag redraws nothing; a changed one redraws.
  icons->clearLog();
  ASSERT_EQ(f->call("setVpnOwnedByOther", channelMap({{"value", false}})).describe(), "ok null");
  EXPECT_TRUE(icons->log.empty());
  ASSERT_EQ(f->call("setVpnOwnedByOther", channelMap({{"value", true}})).describe(), "ok null");
  EXPECT_FALSE(icons->log.empty());
  // A repeated state word redraws (the tray always shows the latest word).
  icons->clearLog();
  // status() would not do here: the bridge already holds this word, so its wait could end before
  // the redraw. The log is the sign to wait for.
  f->bridge->postStatusWord("connected");
  EXPECT_TRUE(test::pumpUntil([&] { return !icons->log.empty(); }));
}

TEST_F(TrayIconsTest, HiddenIconsLeaveOneIconToOpenAndQuitFrom) {
  setSlots({slotArg(1, "a", true), slotArg(2, "b")}, 2);
  for (const char* method : {"setShowNotification", "setTrayIconsVisible"}) {
    ASSERT_EQ(f->call(method, channelMap({{"value", false}})).describe(), "ok null");
    EXPECT_EQ(iconIds(), std::set<int>{kStandInIconId}) << method;
    EXPECT_EQ(tooltip(kStandInIconId), "Quillon Link — VPN выключен");
    EXPECT_EQ(image(kStandInIconId), DrawVpnTrayIcon(kTrayGrey, 0));

    // A double click opens the window; the menu can open it and end the
    // program; its commands name no account.
    f->window->hide();
    event(kStandInIconId, TrayEvent::kLeftDoubleClick);
    EXPECT_TRUE(f->window->isVisible());
    event(kStandInIconId, TrayEvent::kContextMenu);
    ASSERT_TRUE(icons->menu);
    EXPECT_EQ(icons->menu->items.front().id, kMenuOpen);
    EXPECT_EQ(icons->menu->items.back().id, kMenuQuit);
    ASSERT_TRUE(icons->choose(kMenuConnect));
    settle();
    EXPECT_EQ(calls, std::vector<std::string>{"toggle {\"clientId\": \"\"}"});
    calls.clear();

    // Unchanged: nothing is drawn again.
    icons->clearLog();
    ASSERT_EQ(f->call(method, channelMap({{"value", false}})).describe(), "ok null");
    EXPECT_TRUE(icons->log.empty());

    ASSERT_EQ(f->call(method, channelMap({{"value", true}})).describe(), "ok null");
    EXPECT_EQ(iconIds(), (std::set<int>{1, 2, 101, 102})) << method;
  }
  ASSERT_EQ(f->call("setShowNotification", channelMap({{"value", false}})).describe(), "ok null");
  event(kStandInIconId, TrayEvent::kContextMenu);
  ASSERT_TRUE(icons->choose(kMenuQuit));
  EXPECT_TRUE(test::pumpUntil([&] { return quitWatch.quits == 1; }));
}

TEST_F(TrayIconsTest, TheSpinnerTurnsCachedFramesWhileASlotSyncs) {
  setSlots({slotArg(1, "a"), slotArg(2, "b", false, true)}, 2);
  TrayIcons& tray = f->bridge->tray();
  ASSERT_TRUE(tray.spinnerRunning());
  EXPECT_EQ(tooltip(102), "Аккаунт 2 — Моя папка — синхронизация…");
  EXPECT_EQ(image(102), DrawFolderTrayIcon(kTrayBlue, true, 0, 2));

  icons->clearLog();
  for (int tick = 1; tick <= 12; ++tick) {
    timers.advance(100);
    // Each 100 ms tick turns the arrows by 30 degrees: 30 after the first, 330 after the eleventh
    // and back to 0 after the twelfth.
    EXPECT_EQ(tray.spinnerAngle(), tick * 30 % 360);
    EXPECT_EQ(image(102), DrawFolderTrayIcon(kTrayBlue, true, tick * 30 % 360, 2)) << tick;
  }
  // Only the syncing slot's folder icon was redrawn.
  EXPECT_EQ(icons->log, std::vector<std::string>(12, "modify 102"));
  // A second turn paints nothing new.
  const int painted = tray.cache().painted();
  // Twelve more ticks ask for the same twelve angles again, and the cache holds all of them from
  // the first turn.
  timers.advance(1200);
  EXPECT_EQ(tray.cache().painted(), painted);

  // Hidden icons stop it; shown again it starts from the first frame.
  timers.advance(100);
  ASSERT_EQ(f->call("setTrayIconsVisible", channelMap({{"value", false}})).describe(), "ok null");
  EXPECT_FALSE(tray.spinnerRunning());
  EXPECT_EQ(timers.pending(), 0);
  ASSERT_EQ(f->call("setTrayIconsVisible", channelMap({{"value", true}})).describe(), "ok null");
  EXPECT_TRUE(tray.spinnerRunning());
  // The extra tick before hiding had moved the angle to 30, so 0 here shows a real reset.
  EXPECT_EQ(tray.spinnerAngle(), 0);

  setSlots({slotArg(1, "a"), slotArg(2, "b")}, 2);
  EXPECT_FALSE(tray.spinnerRunning());
  EXPECT_EQ(timers.pending(), 0);
  EXPECT_EQ(image(102), DrawFolderTrayIcon(kTrayGrey, true, 0, 2));
}

TEST_F(TrayIconsTest, ASingleClickOpensTheMenuOnlyAfterTheDoubleClickTime) {
  setSlots({slotArg(1, "a", true), slotArg(2, "b")}, 2);
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

  // A double click: the window and the account's folder, no menu.
  f->window->hide();
  event(101, TrayEvent::kLeftClick);
  // One millisecond short of the delay, so the double click still comes in time to cancel the
  // pending menu. Moving on by twice the interval then shows that the menu was dropped and not
  // merely late.
  timers.advance(interval - 1);
  event(101, TrayEvent::kLeftDoubleClick);
  timers.advance(interval * 2);
  EXPECT_FALSE(icons->menu);
  EXPECT_TRUE(f->window->isVisible());
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"activateSlot {\"clientId\": \"a\", \"target\": \"folder\"}"});

  // A single click: the menu once the time has passed.
  event(2, TrayEvent::kLeftClick);
  timers.advance(interval - 1);
  EXPECT_FALSE(icons->menu);
  // The delay ends at exactly the interval: no menu at interval - 1, the menu one millisecond
  // later.
  timers.advance(1);
  ASSERT_TRUE(icons->menu);
  EXPECT_EQ(icons->menu->iconId, 2);
  EXPECT_EQ(icons->menu->items.front().text, "Аккаунт 2");
  icons->menu.reset();

  // The right button (or the desktop's menu request) opens it at once.
  event(102, TrayEvent::kContextMenu);
  ASSERT_TRUE(icons->menu);
  EXPECT_EQ(icons->menu->iconId, 102);
  auto world = std::find_if(icons->menu->items.begin(), icons->menu->items.end(),
                            [](const TrayMenuItem& i) { return i.id == kMenuWorld; });
  ASSERT_NE(world, icons->menu->items.end());
  EXPECT_FALSE(world->enabled);
  icons->menu.reset();
  event(2, TrayEvent::kOther);
  timers.advance(interval * 2);
  EXPECT_FALSE(icons->menu);
}

TEST_F(TrayIconsTest, MenuCommandsReachTheApplicationForTheirAccount) {
  setSlots({slotArg(1, "a", true), slotArg(2, "b"), slotArg(3, "c")}, 3);
  // Icon 103 is the folder icon of the third slot, account c. The same kMenuOpen item sends an
  // empty target from a VPN icon and "folder" from a folder icon.
  struct Case {
    int icon;
    int item;
    std::string call;
  } cases[] = {
      {2, kMenuConnect, "toggle {\"clientId\": \"b\"}"},
      {2, kMenuChangeServer, "changeServer {\"clientId\": \"b\"}"},
      {2, kMenuRepair, "repair {\"clientId\": \"b\"}"},
      {2, kMenuOpen, "activateSlot {\"clientId\": \"b\", \"target\": \"\"}"},
      {103, kMenuShare, "fsToggle {\"clientId\": \"c\"}"},
      {103, kMenuWorld, "remoteToggle {\"clientId\": \"c\"}"},
      {103, kMenuOpen, "activateSlot {\"clientId\": \"c\", \"target\": \"folder\"}"},
  };
  for (const auto& c : cases) {
    calls.clear();
    event(c.icon, TrayEvent::kContextMenu);
    ASSERT_TRUE(icons->choose(c.item));
    settle();
    EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.icon << " " << c.item;
  }

  // The command goes to the account the menu was shown for, even when the
  // list changes while the menu is open.
  calls.clear();
  event(3, TrayEvent::kContextMenu);
  // Icon 3 has no slot after this list. Looking the account up only when the item is chosen would
  // give an empty id, so the id has to be taken when the menu opens.
  setSlots({slotArg(1, "a", true)}, 1);
  ASSERT_TRUE(icons->choose(kMenuConnect));
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"toggle {\"clientId\": \"c\"}"});

  // An icon whose slot is gone: the menu without an account.
  calls.clear();
  event(3, TrayEvent::kContextMenu);
  ASSERT_TRUE(icons->menu);
  EXPECT_EQ(icons->menu->items.front().id, kMenuOpen);
  // An event for an icon without a slot still gives a working menu; its command goes out with an
  // empty id in place of account c.
  ASSERT_TRUE(icons->choose(kMenuRepair));
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"repair {\"clientId\": \"\"}"});

  ASSERT_EQ(quitWatch.quits, 0);
  event(1, TrayEvent::kContextMenu);
  ASSERT_TRUE(icons->choose(kMenuQuit));
  EXPECT_TRUE(test::pumpUntil([&] { return quitWatch.quits == 1; }));
}

TEST_F(TrayIconsTest, TeardownRemovesEveryIconAndStopsTheTimers) {
  setSlots({slotArg(1, "a", false, true), slotArg(2, "b")}, 2);
  event(1, TrayEvent::kLeftClick);
  EXPECT_EQ(timers.pending(), 2);  // the click delay and the spinner
  event(2, TrayEvent::kContextMenu);
  // Only the bridge is destroyed, with a menu open; f and the shared record remain for the checks
  // below.
  f->bridge.reset();
  EXPECT_TRUE(icons->icons.empty());
  EXPECT_EQ(timers.pending(), 0);
  EXPECT_FALSE(icons->alive);
  // A choice in a menu that outlives the tray reaches no one, and choose() reports that with
  // false.
  EXPECT_FALSE(icons->choose(kMenuConnect));
}

}  // namespace
}  // namespace ql::host
