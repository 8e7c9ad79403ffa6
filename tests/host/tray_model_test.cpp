/*
 * Checks the tray's decisions as plain function calls on a hand-built HostUiState, without icons,
 * timers or a channel. The Apply functions write slots and flags into that state; the look, menu,
 * text and icon id functions read it and return values that are compared whole. Most rules are
 * laid out as tables, one row for each combination of inputs. Every test builds its own state, but
 * within a test later steps often rely on what earlier ones left in it.
 */
#include "host/tray/tray_model.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

TraySlot slot(int n, std::string id, bool owner = false) {
  TraySlot s;
  s.n = n;
  s.clientId = std::move(id);
  s.label = "Аккаунт " + std::to_string(n);
  s.vpnOwner = owner;
  return s;
}

// The slot has number 12 in every row. A last field of 0 means no badge; from two accounts on, the
// full number is passed and the painter cuts it to one digit. With a single account, a slot that
// does not own the tunnel is plain vpnOff, as there is no other account to point to.
TEST(TrayModel, VpnIconFollowsOwnerWordAndAccounts) {
  struct Case {
    bool owner;
    const char* word;
    int accounts;
    VpnTrayLook expected;
  } cases[] = {
      {true, "connected", 1, {"vpnOn", kTrayGreen, 0}},
      {true, "connecting", 1, {"vpnConnecting", kTrayAmber, 0}},
      {true, "error", 1, {"vpnError", kTrayRed, 0}},
      {true, "disconnected", 1, {"vpnOff", kTrayGrey, 0}},
      // Words are compared exactly.
      {true, "Connected", 1, {"vpnOff", kTrayGrey, 0}},
      {true, "", 1, {"vpnOff", kTrayGrey, 0}},
      // With two accounts or more the badge shows the account's number.
      {true, "connected", 2, {"vpnOn", kTrayGreen, 12}},
      // Another account's tunnel: grey whatever the word.
      {false, "connected", 2, {"vpnOther", kTrayGrey, 12}},
      {false, "error", 3, {"vpnOther", kTrayGrey, 12}},
      {false, "connected", 1, {"vpnOff", kTrayGrey, 0}},
  };
  for (const auto& c : cases) {
    HostUiState ui;
    ui.trayAccounts = c.accounts;
    EXPECT_EQ(VpnLook(ui, slot(12, "c", c.owner), c.word), c.expected) << c.owner << " " << c.word << " " << c.accounts;
  }
}

// Syncing wins over every sharing state, even with syncEnabled false, where the cloud stays blue
// but loses its arrows. Without syncing, remote counts only while running is set. Each call passes
// the angle 90, but slots that do not sync get 0, so their look stays the same while the spinner
// turns.
TEST(TrayModel, FolderIconSyncingFirstThenSharing) {
  struct Case {
    bool running, remote, syncEnabled, syncing;
    FolderTrayLook expected;
  } cases[] = {
      {true, true, true, true, {"folderSyncing", kTrayBlue, true, 90, 0}},
      {false, false, true, true, {"folderSyncing", kTrayBlue, true, 90, 0}},
      {true, true, true, false, {"folderWorld", kTrayGreen, true, 0, 0}},
      {true, false, true, false, {"folderLocal", kTrayGreen, true, 0, 0}},
      {false, true, true, false, {"folderOff", kTrayGrey, true, 0, 0}},
      {false, false, false, false, {"folderOff", kTrayGrey, false, 0, 0}},
      {true, false, false, true, {"folderSyncing", kTrayBlue, false, 90, 0}},
  };
  HostUiState ui;
  for (const auto& c : cases) {
    TraySlot s = slot(1, "c");
    s.fsRunning = c.running;
    s.fsRemote = c.remote;
    s.syncEnabled = c.syncEnabled;
    s.syncing = c.syncing;
    EXPECT_EQ(FolderLook(ui, s, 90), c.expected) << c.running << c.remote << c.syncEnabled << c.syncing;
  }
}

// Puts a whole menu on one line, so that one comparison covers order, ids, texts and greying.
// Titles appear in brackets and separators as dashes, both without an id.
std::string describe(const std::vector<TrayMenuItem>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += " | ";
    if (i.kind == TrayMenuItem::kSeparator) {
      out += "---";
    } else if (i.kind == TrayMenuItem::kTitle) {
      out += "[" + i.text + "]";
    } else {
      out += std::to_string(i.id) + " " + i.text + (i.enabled ? "" : " (greyed)");
    }
  }
  return out;
}

// A title and its separator need a slot, a non-empty label and at least two accounts. The connect
// item offers to disconnect while the word is "connecting" or "connected", provided the slot owns
// the tunnel or there is no slot; after an error it offers to connect again.
TEST(TrayModel, MenusByLayoutSlotAndState) {
  TraySlot owner = slot(1, "a", true);
  TraySlot other = slot(2, "b", false);
  TraySlot shared = slot(3, "c");
  shared.fsRunning = true;
  TraySlot world = shared;
  world.fsRemote = true;
  TraySlot unlabelled = slot(4, "d", true);
  unlabelled.label.clear();
  struct Case {
    const TraySlot* s;
    bool folder;
    const char* word;
    int accounts;
    std::string expected;
  } cases[] = {
      {&owner, false, "disconnected", 1,
       "1002 Открыть | 1001 Подключить | 1004 Сменить сервер | 1005 Починить интернет | --- | 1003 Выход"},
      {&owner, false, "connecting", 1,
       "1002 Открыть | 1001 Отключить | 1004 Сменить сервер | 1005 Починить интернет | --- | 1003 Выход"},
      // Another account's tunnel is not this slot's to switch off.
      {&other, false, "connected", 2,
       "[Аккаунт 2] | --- | 1002 Открыть | 1001 Подключить | 1004 Сменить сервер | 1005 Починить интернет | --- | "
       "1003 Выход"},
      // No slot: the state word alone decides.
      {nullptr, false, "connected", 2,
       "1002 Открыть | 1001 Отключить | 1004 Сменить сервер | 1005 Починить интернет | --- | 1003 Выход"},
      {&unlabelled, false, "error", 2,
       "1002 Открыть | 1001 Подключить | 1004 Сменить сервер | 1005 Починить интернет | --- | 1003 Выход"},
      // Internet access is greyed until the folder is shared.
      {&owner, true, "connected", 1,
       "1002 Открыть | 1006 Раздать по сети | 1007 Доступ через интернет (greyed) | --- | 1003 Выход"},
      {&shared, true, "connected", 1,
       "1002 Открыть | 1006 Выключить раздачу по сети | 1007 Доступ через интернет | --- | 1003 Выход"},
      {&world, true, "connected", 3,
       "[Аккаунт 3] | --- | 1002 Открыть | 1006 Выключить раздачу по сети | 1007 Выключить доступ через интернет | "
       "--- | 1003 Выход"},
      {nullptr, true, "connected", 3,
       "1002 Открыть | 1006 Раздать по сети | 1007 Доступ через интернет (greyed) | --- | 1003 Выход"},
  };
  for (const auto& c : cases) {
    HostUiState ui;
    ui.trayAccounts = c.accounts;
    EXPECT_EQ(describe(TrayMenuItems(ui, c.s, c.folder, c.word)), c.expected);
  }
}

TEST(TrayModel, ApplicationTextsReplaceBuiltInOnesOnlyWhenNotEmpty) {
  HostUiState ui;
  ui.trayTexts = {{"menuQuit", ""}, {"menuOpen", "Open"}, {"vpnOn", "VPN on"}, {"extra", "x"}};
  // An empty text falls back to the built-in one. A key without a built-in text is served if the
  // application sent it and is empty otherwise.
  EXPECT_EQ(TrayText(ui, "menuQuit"), "Выход");
  EXPECT_EQ(TrayText(ui, "menuOpen"), "Open");
  EXPECT_EQ(TrayText(ui, "menuRepair"), "Починить интернет");
  EXPECT_EQ(TrayText(ui, "extra"), "x");
  EXPECT_EQ(TrayText(ui, "unknown"), "");
  auto menu = TrayMenuItems(ui, nullptr, false, "disconnected");
  EXPECT_EQ(menu.front().text, "Open");
  EXPECT_EQ(menu.back().text, "Выход");
}

TEST(TrayModel, SlotListKeepsTwentyAndNeverEndsEmpty) {
  HostUiState ui;
  std::vector<TraySlot> many;
  for (int i = 1; i <= 25; ++i) many.push_back(slot(i, "c" + std::to_string(i)));
  ApplyTraySlots(ui, many, 0);
  ASSERT_EQ(ui.traySlots.size(), kMaxTraySlots);
  EXPECT_EQ(ui.traySlots.back().clientId, "c20");
  // Counted after the cut, so 20 and not the 25 given. A positive count is stored as it is, even
  // when it differs from the number of slots, as with 5 and 2 below.
  EXPECT_EQ(ui.trayAccounts, 20);  // 0 or less counts the slots
  ApplyTraySlots(ui, {slot(1, "a"), slot(2, "b")}, 5);
  EXPECT_EQ(ui.traySlots.size(), 2u);
  EXPECT_EQ(ui.trayAccounts, 5);

  // A list that leaves nothing keeps the default slot, so the program can
  // still be opened and ended from the tray.
  ui.vpnOwnedByOther = true;
  ApplyTraySlots(ui, {}, 1);
  ASSERT_EQ(ui.traySlots.size(), 1u);
  // The default slot owns the tunnel unless another account does, so passing true gives vpnOwner
  // false.
  EXPECT_EQ(ui.traySlots[0], DefaultTraySlot(true));
  EXPECT_EQ(ui.traySlots[0].label, "Quillon Link");
  EXPECT_FALSE(ui.traySlots[0].vpnOwner);
  EXPECT_TRUE(DefaultTraySlot(false).vpnOwner);
}

TEST(TrayModel, SettersReportWhetherTheTrayMustRedraw) {
  HostUiState ui;
  // The steps share one state. These two setters return true only when the value changes, so each
  // result depends on the call before it.
  EXPECT_FALSE(ApplyVpnOwnedByOther(ui, false));
  EXPECT_TRUE(ApplyVpnOwnedByOther(ui, true));
  EXPECT_FALSE(ApplyTrayIconsVisible(ui, true));
  EXPECT_TRUE(ApplyTrayIconsVisible(ui, false));
  // Showing again puts the default slot back only into an empty list.
  ui.traySlots.clear();
  EXPECT_TRUE(ApplyTrayIconsVisible(ui, true));
  ASSERT_EQ(ui.traySlots.size(), 1u);
  // The argument is true because vpnOwnedByOther was set above and still holds.
  EXPECT_EQ(ui.traySlots[0], DefaultTraySlot(true));

  EXPECT_TRUE(ApplyFolderTray(ui, true, true, true));
  EXPECT_TRUE(ui.traySlots[0].fsRunning && ui.traySlots[0].fsRemote && ui.traySlots[0].syncing);
  ui.slotsFromApp = true;
  // Slots from the application carry their own folder state, so this call leaves them alone and
  // asks for no redraw.
  EXPECT_FALSE(ApplyFolderTray(ui, false, false, false));
  EXPECT_FALSE(ui.folderOnline);  // stored all the same
  EXPECT_TRUE(ui.traySlots[0].fsRunning);
}

TEST(TrayModel, IconIdentifiersNameSlotsAndKinds) {
  HostUiState ui;
  ui.traySlots = {slot(1, "a"), slot(2, "b"), slot(3, "c")};
  EXPECT_EQ(WantedTrayIcons(ui), (std::vector<int>{1, 101, 2, 102, 3, 103}));
  EXPECT_EQ(SlotOfIcon(ui, 1), &ui.traySlots[0]);
  EXPECT_EQ(SlotOfIcon(ui, 103), &ui.traySlots[2]);
  // With three slots, 4 and 104 lie one past the end of the list, and 0 lies before its first
  // position.
  EXPECT_EQ(SlotOfIcon(ui, 4), nullptr);
  EXPECT_EQ(SlotOfIcon(ui, 104), nullptr);
  EXPECT_EQ(SlotOfIcon(ui, kStandInIconId), nullptr);
  EXPECT_EQ(SlotOfIcon(ui, 0), nullptr);
  EXPECT_FALSE(IsFolderIcon(kStandInIconId));
  EXPECT_TRUE(IsFolderIcon(101));
  ui.trayVisible = false;
  EXPECT_EQ(WantedTrayIcons(ui), std::vector<int>{kStandInIconId});
}

TEST(TrayModel, TooltipsJoinLabelAndTextAndStayShort) {
  EXPECT_EQ(TrayTooltip("Аккаунт 1", "VPN подключён"), QString::fromUtf8("Аккаунт 1 — VPN подключён"));
  EXPECT_EQ(TrayTooltip("", "VPN выключен"), QString::fromUtf8("Quillon Link — VPN выключен"));
  const std::string text = "VPN выключен";
  QString cut = TrayTooltip(std::string(200, 'a'), text);
  EXPECT_EQ(cut, QString(127, 'a'));
  // A character outside the basic plane is never cut in half.
  const std::string lock = "\xF0\x9F\x94\x92";  // U+1F512: two UTF-16 units
  // The limit is 127 UTF-16 units. After 126 letters one unit is left, so the two-unit lock is
  // dropped whole; after 125 letters it fits exactly. Either way nothing remains for the separator
  // and the text.
  cut = TrayTooltip(std::string(126, 'a') + lock, text);
  EXPECT_EQ(cut, QString(126, 'a'));
  cut = TrayTooltip(std::string(125, 'a') + lock, text);
  EXPECT_EQ(cut, QString(125, 'a') + QString::fromUtf8(lock));
}

}  // namespace
}  // namespace ql::host
