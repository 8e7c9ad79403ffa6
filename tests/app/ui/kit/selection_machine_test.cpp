// The selection's taps, long-press painting, band and keys, driven by
// scripts of pointer steps over a row of laid-out tiles.
#include "app/ui/kit/selection_machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace ql {
namespace {

// Five tiles 100 px square with 10 px gaps: tile i spans x in
// [110 i, 110 i + 100), y in [0, 100). The listing holds four entries, so
// tile 4 stands for one built before the listing shrank.
struct Grid {
  int listed = 4;
  SelectionMachine m{[this](int i) { return i < listed ? QStringLiteral("/r/e%1").arg(i) : QString(); }};
  Grid() {
    for (int i = 0; i < 5; ++i) m.setTileRect(i, QRectF(110.0 * i, 0, 100, 100));
  }
};

// Runs "verb x y" steps separated by ';': press/move/release for a long
// press, band/drag/up for a mouse band ("tband" for a touch), "tap N" and
// "ctap N" for a plain and a Ctrl tap on entry N. Returns the last action.
SelectionAction run(SelectionMachine& m, const std::string& script) {
  SelectionAction last = SelectionAction::None;
  std::istringstream steps(script);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::istringstream in(step);
    std::string verb;
    double x = 0, y = 0;
    in >> verb >> x >> y;
    const QPointF p(x, y);
    if (verb == "press")
      m.onLongPressStart(p);
    else if (verb == "move")
      m.onLongPressMove(p);
    else if (verb == "release")
      last = m.onLongPressEnd();
    else if (verb == "band")
      m.onBandStart(p, true);
    else if (verb == "tband")
      m.onBandStart(p, false);
    else if (verb == "drag")
      m.onBandUpdate(p);
    else if (verb == "up")
      m.onBandEnd();
    else if (verb == "tap" || verb == "ctap")
      last = m.onEntryTap(QStringLiteral("/r/e%1").arg(int(x)), verb == "ctap");
    else
      ADD_FAILURE() << "unknown step " << step;
  }
  return last;
}

QStringList paths(std::initializer_list<int> indexes) {
  QStringList out;
  for (int i : indexes) out << QStringLiteral("/r/e%1").arg(i);
  return out;
}

TEST(SelectionMachine, ScriptsLeaveTheExpectedSelection) {
  struct Case {
    const char* name;
    const char* before;  // run first, its outcome not checked
    const char* script;
    QStringList selected;
    bool mode;
    SelectionAction action;
  };
  const Case cases[] = {
      {"long press selects before any move", "", "press 50 50", paths({0}), true, SelectionAction::None},
      {"23 px paints nothing beyond the first", "", "press 95 50;move 118 50;release", paths({0}), true,
       SelectionAction::None},
      {"24 px paints the entry passed over", "", "press 95 50;move 119 50;release", paths({0, 1}), true,
       SelectionAction::None},
      {"painting across three, order kept", "", "press 50 50;move 160 50;move 270 50;release", paths({0, 1, 2}), true,
       SelectionAction::None},
      {"a press in a gap does nothing", "", "press 105 50;move 200 50;release", {}, false, SelectionAction::None},
      {"a press past the listing does nothing", "", "press 480 50;release", {}, false, SelectionAction::None},
      {"a press on a selected entry that stays opens the menu", "press 50 50;move 160 50;release",
       "press 150 50;move 170 60;release", paths({0, 1}), true, SelectionAction::ShowMenu},
      {"moving 24 px from a selected entry deselects all passed, the first too",
       "press 50 50;move 160 50;release",
       "press 150 50;move 30 50;move 150 50;release",
       {},
       false,
       SelectionAction::None},
      {"a tap in selection mode toggles", "press 50 50;release", "tap 2", paths({0, 2}), true, SelectionAction::None},
      {"tapping the last one off leaves selection mode",
       "press 50 50;release",
       "tap 0",
       {},
       false,
       SelectionAction::None},
      {"a tap outside selection mode opens", "", "tap 1", {}, false, SelectionAction::OpenEntry},
      {"a Ctrl tap outside selection mode opens in the system", "", "ctap 1", {}, false, SelectionAction::OpenInSystem},
      {"a band selects the tiles it overlaps", "", "band 50 150;drag 120 50;up", paths({0, 1}), true,
       SelectionAction::None},
      {"a band touching only an edge selects nothing",
       "",
       "band 210 150;drag 220 100;up",
       {},
       false,
       SelectionAction::None},
      {"a band replaces the selection as it shrinks", "", "band 50 150;drag 240 50;drag 60 50;up", paths({0}), true,
       SelectionAction::None},
      {"a band started on a tile does not start", "", "band 50 50;drag 300 60;up", {}, false, SelectionAction::None},
      {"a touch never starts a band", "", "tband 50 150;drag 300 50;up", {}, false, SelectionAction::None},
      {"a band replaces a long-press selection", "press 370 50;release", "band 50 150;drag 60 90;up", paths({0}), true,
       SelectionAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    run(g.m, c.before);
    EXPECT_EQ(run(g.m, c.script), c.action);
    EXPECT_EQ(g.m.selected(), c.selected);
    EXPECT_EQ(g.m.selectionMode(), c.mode);
    // Still painting only while the finger is down.
    EXPECT_EQ(g.m.painting(), std::string(c.script) == "press 50 50");
    EXPECT_FALSE(g.m.bandActive());
  }
}

TEST(SelectionMachine, MenuOpensAtThePressPointAndChangesNothing) {
  Grid g;
  run(g.m, "press 50 50;release");
  g.m.onLongPressStart(QPointF(60, 40));
  g.m.onLongPressMove(QPointF(70, 40));
  EXPECT_EQ(g.m.selected(), paths({0}));
  EXPECT_EQ(g.m.onLongPressEnd(), SelectionAction::ShowMenu);
  EXPECT_EQ(g.m.menuPoint(), QPointF(60, 40));
  EXPECT_EQ(g.m.selected(), paths({0}));
}

TEST(SelectionMachine, BandRectFollowsBothCornersWhileActive) {
  Grid g;
  ASSERT_TRUE(g.m.onBandStart(QPointF(300, 150), true));
  g.m.onBandUpdate(QPointF(250, 90));
  EXPECT_EQ(g.m.bandRect(), QRectF(250, 90, 50, 60));
  EXPECT_EQ(g.m.selected(), paths({2}));
  g.m.onBandEnd();
  EXPECT_TRUE(g.m.bandRect().isEmpty());
}

TEST(SelectionMachine, TilesNotBuiltAreNeitherHitNorBanded) {
  Grid g;
  g.m.removeTile(1);
  EXPECT_EQ(g.m.hitTestIndex(QPointF(150, 50)), -1);
  run(g.m, "band 50 150;drag 500 50;up");
  EXPECT_EQ(g.m.selected(), paths({0, 2, 3}));
}

TEST(SelectionMachine, HitTestCountsLeftAndTopEdgesOnly) {
  Grid g;
  EXPECT_EQ(g.m.hitTestIndex(QPointF(110, 0)), 1);
  EXPECT_EQ(g.m.hitTestIndex(QPointF(210, 50)), -1);
  EXPECT_EQ(g.m.hitTestIndex(QPointF(150, 100)), -1);
}

TEST(SelectionMachine, SilentReloadKeepsOnlyListedPaths) {
  Grid g;
  run(g.m, "band 50 150;drag 400 50;up");
  g.m.retainOnly(paths({1, 3}));
  EXPECT_EQ(g.m.selected(), paths({1, 3}));
  EXPECT_TRUE(g.m.selectionMode());
}

TEST(SelectionMachine, KeysWithAndWithoutASelection) {
  struct Case {
    int key;
    bool command;
    SelectionAction none;  // with nothing selected
    SelectionAction some;  // with a selection
  };
  const Case cases[] = {
      {Qt::Key_Delete, false, SelectionAction::None, SelectionAction::DeleteSelected},
      {Qt::Key_F8, false, SelectionAction::None, SelectionAction::DeleteSelected},
      {Qt::Key_V, true, SelectionAction::Paste, SelectionAction::Paste},
      {Qt::Key_C, true, SelectionAction::None, SelectionAction::CopyToClipboard},
      {Qt::Key_C, false, SelectionAction::None, SelectionAction::None},
      {Qt::Key_V, false, SelectionAction::None, SelectionAction::None},
      {Qt::Key_A, true, SelectionAction::None, SelectionAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Grid g;
    EXPECT_EQ(g.m.onKey({c.key, c.command}), c.none);
    run(g.m, "press 50 50;release");
    EXPECT_EQ(g.m.onKey({c.key, c.command}), c.some);
  }
}

// What a view's key press becomes: Control and Meta both count as the
// command key, Shift and Alt do not, and a repeat is never taken.
TEST(SelectionMachine, KeyPressesFromAView) {
  struct Case {
    int modifiers;
    bool autoRepeat;
    std::optional<bool> command;  // none: the press is dropped
  };
  const Case cases[] = {
      {Qt::NoModifier, false, false},
      {Qt::ControlModifier, false, true},
      {Qt::MetaModifier, false, true},
      {Qt::ShiftModifier | Qt::AltModifier, false, false},
      {Qt::ControlModifier, true, std::nullopt},
      {Qt::NoModifier, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    const std::optional<SelectionKey> press = SelectionKey::fromPress(Qt::Key_C, c.modifiers, c.autoRepeat);
    ASSERT_EQ(press.has_value(), c.command.has_value());
    if (!press) continue;
    EXPECT_EQ(press->key, Qt::Key_C);
    EXPECT_EQ(press->command, *c.command);
  }
}

TEST(SelectionMachine, MenuItemsFollowTheSelection) {
  struct Case {
    int count;
    bool folder;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {1, false, {"copy", "move", "rename", "share", "delete"}},
      {1, true, {"copy", "move", "rename", "link", "share", "delete"}},
      {2, false, {"copy", "move", "share", "delete"}},
      {3, true, {"copy", "move", "share", "delete"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> values;
    for (const auto& item : selectionMenuItems(c.count, c.folder)) values.emplace_back(item.value);
    EXPECT_EQ(values, c.values) << c.count << " " << c.folder;
  }
  const auto one = selectionMenuItems(1, true);
  EXPECT_STREQ(one[0].textKey, "miscCopy");
  EXPECT_STREQ(one[3].textKey, "fsLinkShareFolder");
}

}  // namespace
}  // namespace ql
