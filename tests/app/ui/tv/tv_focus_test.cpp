// Focus moves by geometry: the choice among rectangles, then the arrow keys
// in a form with a text field.
#include "app/ui/tv/tv_focus.h"

#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ViewHarness;

TEST(NearestInDirection, PrefersWhatLinesUpThenWhatIsNear) {
  const QRectF from(100, 100, 100, 40);  // x 100..200, y 100..140
  struct Case {
    const char* name;
    std::vector<QRectF> candidates;
    FocusDirection direction;
    int expected;
  };
  const std::vector<Case> cases = {
      {"below, the nearer one", {{100, 300, 100, 40}, {100, 160, 100, 40}}, FocusDirection::down, 1},
      {"below, lined up beats nearer but aside", {{260, 150, 40, 40}, {150, 220, 100, 40}}, FocusDirection::down, 1},
      {"below, two lined up at one gap: the centre nearer",
       {{180, 160, 100, 40}, {110, 160, 60, 40}},
       FocusDirection::down,
       1},
      {"nothing below", {{100, 20, 100, 40}, {300, 100, 50, 40}}, FocusDirection::down, -1},
      {"above", {{100, 20, 100, 40}, {100, 300, 100, 40}}, FocusDirection::up, 0},
      {"above, only aside: the nearest centre", {{400, 0, 50, 40}, {250, 40, 50, 40}}, FocusDirection::up, 1},
      {"right, in the row", {{300, 100, 40, 40}, {220, 200, 40, 40}, {240, 105, 40, 30}}, FocusDirection::right, 2},
      {"left", {{20, 100, 40, 40}, {300, 100, 40, 40}}, FocusDirection::left, 0},
      {"overlapping the centre counts for no side", {{120, 110, 60, 60}}, FocusDirection::down, -1},
      {"no candidates", {}, FocusDirection::up, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nearestInDirection(from, c.candidates, c.direction), c.expected);
  }
}

// A search field between controls: Up and Down leave it for the control
// above or below; Left and Right still move its caret.
TEST(ArrowFocusNav, UpAndDownLeaveATextFieldLeftAndRightMoveTheCaret) {
  ViewHarness h(QSize(420, 400));
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Tv
Page {
    Column {
        x: 20; y: 20; spacing: 12; width: 380
        Button { objectName: "above"; text: "Routing"; width: 380 }
        Row {
            spacing: 12
            TextField {
                objectName: "search"; width: 260; text: "gosuslugi"
                Keys.onPressed: event => event.accepted = TvFocus.arrowFocusNav(this, event.key)
            }
            Button { objectName: "aside"; text: "Clear" }
        }
        Button { objectName: "below"; text: "Add"; width: 380 }
        Button { objectName: "hidden"; text: "Hidden"; visible: false }
    }
}
)")) << h.errors().join('\n').toStdString();
  QQuickItem* search = h.find("search");
  auto focusSearch = [&] {
    search->forceActiveFocus();
    search->setProperty("cursorPosition", 3);
  };
  struct Case {
    Qt::Key key;
    const char* focused;  // objectName of the item with the focus afterwards
    int cursor;
  };
  const Case cases[] = {
      {Qt::Key_Down, "below", 3},
      {Qt::Key_Up, "above", 3},
      {Qt::Key_Left, "search", 2},
      {Qt::Key_Right, "search", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focused);
    focusSearch();
    QTest::keyClick(&h.view(), c.key);
    EXPECT_TRUE(h.find(c.focused)->hasActiveFocus());
    EXPECT_EQ(search->property("cursorPosition").toInt(), c.cursor);
  }
  // From the lower button, Up finds the field again (a control's own parts
  // are no target).
  focusSearch();
  QTest::keyClick(&h.view(), Qt::Key_Down);
  ASSERT_TRUE(h.find("below")->hasActiveFocus());
  TvFocus focus;
  EXPECT_TRUE(focus.move(h.find("below"), Qt::Key_Up));
  EXPECT_TRUE(search->hasActiveFocus());
  EXPECT_FALSE(focus.move(h.find("above"), Qt::Key_Up));
  h.savePng("shell", "tv-arrow-focus-search-field");
}

}  // namespace
}  // namespace ql
