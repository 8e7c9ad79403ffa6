// The kit's components as a screen uses them (each test loads the usage its
// file shows), driven with real mouse and key events; a PNG of each state
// checked goes to <build>/test-artifacts/ui/.
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

TEST(SnackBar, ShowsAMessageWithAnActionAndHidesByItself) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    id: page
    property int undone: 0
    Label { anchors.centerIn: parent; text: "Page content" }
    SnackBar { id: snackBar; objectName: "bar"; timeout: 1500; onActionTriggered: page.undone++ }
    Component.onCompleted: snackBar.show("File moved to the trash", "Undo")
}
)")) << h.errors().join('\n');
  QObject* bar = h.findObject("bar");
  ASSERT_TRUE(h.waitFor([&] { return prop(bar, "shown").toBool(); }));
  h.settle();
  EXPECT_EQ(prop(h.find("snackBarText"), "text").toString(), "File moved to the trash");
  QQuickItem* action = h.find("snackBarAction");
  ASSERT_TRUE(action && action->isVisible());
  h.savePng("ui", "snack-bar-with-action");
  h.click(action);
  EXPECT_EQ(prop(h.root(), "undone").toInt(), 1);
  EXPECT_FALSE(prop(bar, "shown").toBool());

  // Message only: no action, gone after its time.
  QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, "Saved"), Q_ARG(QVariant, QVariant()));
  h.settle();
  EXPECT_FALSE(h.find("snackBarAction")->isVisible());
  h.savePng("ui", "snack-bar-message");
  EXPECT_TRUE(h.waitFor([&] { return !prop(bar, "shown").toBool(); }, 4000));
  EXPECT_EQ(prop(h.root(), "undone").toInt(), 1);
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

TEST(BottomSheet, AnswersWithTheChoiceOrNothingWhenDismissed) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    id: page
    property var picked: "none"
    property int answers: 0
    BottomSheet {
        id: pick; objectName: "sheet"; title: "Language"
        ItemDelegate { objectName: "english"; text: "English"; width: parent.width; onClicked: pick.answer("en") }
        ItemDelegate { objectName: "russian"; text: "Русский"; width: parent.width; onClicked: pick.answer("ru") }
        onAnswered: value => { page.picked = value; page.answers++ }
    }
}
)")) << h.errors().join('\n');
  QObject* sheet = h.findObject("sheet");
  ASSERT_TRUE(sheet);
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(sheet, "opened").toBool(); }));
  h.settle();
  EXPECT_EQ(prop(h.find("sheetTitle"), "text").toString(), "Language");
  h.savePng("ui", "bottom-sheet-open");
  h.click(h.find("russian"));
  ASSERT_TRUE(h.waitFor([&] { return !prop(sheet, "visible").toBool(); }));
  EXPECT_EQ(prop(h.root(), "picked").toString(), "ru");

  // Escape closes it without an answer.
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(sheet, "opened").toBool(); }));
  QTest::keyClick(&h.view(), Qt::Key_Escape);
  ASSERT_TRUE(h.waitFor([&] { return !prop(sheet, "visible").toBool(); }));
  EXPECT_EQ(prop(h.root(), "answers").toInt(), 1);
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

TEST(ExpandableTile, HeaderClicksShowAndHideTheContent) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    Column {
        width: parent.width
        ExpandableTile {
            objectName: "tile"; width: parent.width
            title: "Routing"; subtitle: "Russian sites go direct"
            Switch { objectName: "killSwitch"; text: "Kill switch"; checked: true }
            Switch { text: "Block ads" }
        }
        ExpandableTile { width: parent.width; title: "Split tunnelling"; subtitle: "Off" }
    }
}
)")) << h.errors().join('\n');
  QObject* tile = h.findObject("tile");
  QQuickItem* content = h.find("tileContent");
  ASSERT_TRUE(tile && content);
  EXPECT_FALSE(prop(tile, "expanded").toBool());
  EXPECT_FALSE(content->isVisible());
  h.savePng("ui", "expandable-tile-collapsed");
  h.click(h.find("tileHeader"));
  EXPECT_TRUE(prop(tile, "expanded").toBool());
  ASSERT_TRUE(h.waitFor([&] { return content->height() >= h.find("killSwitch")->height() * 2; }));
  h.settle();
  EXPECT_TRUE(h.find("killSwitch")->isVisible());
  h.savePng("ui", "expandable-tile-expanded");
  h.click(h.find("tileHeader"));
  ASSERT_TRUE(h.waitFor([&] { return !content->isVisible(); }));
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

TEST(PullToRefresh, PullingPastTheThresholdAndLettingGoAsksForARefresh) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    property int refreshes: 0
    property bool loading: false
    ListView {
        id: list; objectName: "list"; anchors.fill: parent; model: 30
        delegate: ItemDelegate { width: ListView.view.width; text: "Server " + (index + 1); hoverEnabled: false }
        PullToRefresh {
            objectName: "pull"; flickable: list; refreshing: loading
            onRefresh: { refreshes++; loading = true }
        }
    }
}
)")) << h.errors().join('\n');
  QObject* pull = h.findObject("pull");
  ASSERT_TRUE(pull);
  // A short pull does nothing.
  h.drag({200, 120}, {0, 40});
  h.settle();
  EXPECT_EQ(prop(h.root(), "refreshes").toInt(), 0);
  // A long one, held: the indicator follows.
  h.drag({200, 120}, {0, 260}, false);
  EXPECT_TRUE(prop(pull, "armed").toBool());
  EXPECT_TRUE(h.find("pullIndicator")->isVisible());
  h.savePng("ui", "pull-to-refresh-pulled");
  QTest::mouseRelease(&h.view(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 380), 16);
  h.restMouse();
  ASSERT_TRUE(h.waitFor([&] { return prop(h.root(), "refreshes").toInt() == 1; }));
  h.settle(1000);
  EXPECT_TRUE(prop(h.find("pullBusy"), "running").toBool());
  h.savePng("ui", "pull-to-refresh-refreshing");
  // While refreshing, another pull asks for nothing more.
  h.drag({200, 120}, {0, 260});
  h.settle();
  EXPECT_EQ(prop(h.root(), "refreshes").toInt(), 1);
  h.root()->setProperty("loading", false);
  h.settle();
  EXPECT_FALSE(h.find("pullIndicator")->isVisible());
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

}  // namespace
}  // namespace ql::test
