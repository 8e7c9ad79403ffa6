// The kit's screen parts (theme, app bar, dialog base, rows, banner, empty
// state, icons) as a screen uses them, driven with real mouse events; PNGs
// of each part at the bottom-bar width (719) and the extended-rail width
// (1100), light and dark, go to <build>/test-artifacts/ui/.
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ql::test {
namespace {

QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

TEST(AppBar, KeepsItsActionsClearOfTheAccountButtonAndGoesBack) {
  struct Case {
    int inset;  // the room the shell's account button takes while shown
    bool reserve;
    double maxRight;  // the action's right edge stays left of this
    double minRight;  // and right of this
  };
  const std::vector<Case> cases = {
      {56, true, 719 - 56, 719 - 56 - 16},
      {0, true, 719, 719 - 16},
      {56, false, 719, 719 - 16},  // the page shows the switcher itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inset << (c.reserve ? " reserved" : " not reserved"));
    ViewHarness h({719, 400});
    ASSERT_TRUE(h.loadQml(QByteArray(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    property int backs: 0
    Component.onCompleted: Theme.appBarEndInset = )") +
                          QByteArray::number(c.inset) + R"(
    header: AppBar {
        objectName: "bar"; title: "Edit server"; canGoBack: true; reserveAccountButton: )" +
                          QByteArray(c.reserve ? "true" : "false") + R"(
        onBack: backs++
        AppBarAction { objectName: "remove"; iconName: "delete"; tip: "Delete" }
    }
}
)")) << h.errors().join('\n');
    h.settle(100);
    QQuickItem* action = h.find("remove");
    ASSERT_TRUE(action);
    const QRectF r = sceneRect(action);
    EXPECT_LE(r.right(), c.maxRight);
    EXPECT_GE(r.right(), c.minRight);
    h.click(h.find("backButton"));
    EXPECT_EQ(prop(h.root(), "backs").toInt(), 1);
    EXPECT_EQ(prop(h.find("appBarTitle"), "text").toString(), "Edit server");
    if (c.inset == 56 && c.reserve) h.savePng("ui", "app-bar-719");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
  }
}

// A dialog and a sheet cover and block the whole window: a press on a
// button beside them reaches nothing behind and closes them unanswered.
TEST(DialogBase, DimsAndBlocksTheWholeWindowAndAnswersOnce) {
  const char* const kPage = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    property int behind: 0
    property var answers: []
    Button { objectName: "behind"; x: 4; y: 4; width: 80; height: 40; text: "Rail"; onClicked: behind++ }
    DialogBase {
        id: ask; objectName: "ask"; title: "Rename"; preferredWidth: 360
        Label { text: "New name"; objectName: "askBody" }
        footer: DialogButtonBox {
            Button { objectName: "ok"; text: "OK"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                     onClicked: ask.answer("renamed") }
        }
        onAnswered: value => answers = answers.concat([value])
    }
    BottomSheet {
        id: sheet; objectName: "sheet"; title: "Language"
        ItemDelegate { objectName: "english"; text: "English"; width: parent.width; onClicked: sheet.answer("en") }
        onAnswered: value => answers = answers.concat([value])
    }
}
)";
  ViewHarness h({1100, 700});
  ASSERT_TRUE(h.loadQml(kPage)) << h.errors().join('\n');
  QObject* ask = h.findObject("ask");
  QObject* sheet = h.findObject("sheet");
  ASSERT_TRUE(ask && sheet);

  QMetaObject::invokeMethod(ask, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(ask, "opened").toBool(); }));
  h.settle();
  auto* dialogItem = qobject_cast<QQuickItem*>(h.find("askBody"));
  ASSERT_TRUE(dialogItem);
  // Centred on whole pixels.
  const double width = prop(ask, "width").toDouble();
  EXPECT_EQ(width, 360);
  EXPECT_EQ(prop(ask, "x").toDouble(), std::round((1100 - width) / 2));
  h.savePng("ui", "dialog-base-1100");
  h.click(h.find("ok"));
  ASSERT_TRUE(h.waitFor([&] { return !prop(ask, "visible").toBool(); }));
  EXPECT_EQ(prop(h.root(), "answers").toStringList(), QStringList{"renamed"});

  // Opened again: a press on the button at the window's edge is a press
  // outside.
  QMetaObject::invokeMethod(ask, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(ask, "opened").toBool(); }));
  h.click(h.find("behind"));
  ASSERT_TRUE(h.waitFor([&] { return !prop(ask, "visible").toBool(); }));
  EXPECT_EQ(prop(h.root(), "behind").toInt(), 0);

  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(sheet, "opened").toBool(); }));
  h.settle();
  QQuickItem* panel = h.find("sheetPanel");
  ASSERT_TRUE(panel);
  // The sheet is a reading-width panel in the middle of the window.
  EXPECT_LT(panel->width(), 1100);
  EXPECT_NEAR(sceneRect(panel).center().x(), 550, 1);
  h.savePng("ui", "bottom-sheet-1100");
  h.click(h.find("behind"));
  ASSERT_TRUE(h.waitFor([&] { return !prop(sheet, "visible").toBool(); }));
  EXPECT_EQ(prop(h.root(), "behind").toInt(), 0);
  EXPECT_EQ(prop(h.root(), "answers").toStringList(), QStringList{"renamed"});
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

// A question declared inside a control (as the account button holds its
// removal question) is made before the window has a size; it must neither
// warn nor open wrongly sized.
TEST(ModalDialog, MadeInsideAControlOpensWithoutWarnings) {
  ViewHarness h({719, 500});
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    header: ToolBar {
        ToolButton {
            anchors.right: parent.right
            text: "Accounts"
            onClicked: confirm.open()
            ModalDialog {
                id: confirm
                objectName: "confirm"
                parent: Overlay.overlay
                title: "Remove account"
                text: "The account's settings on this computer are removed. The account itself stays."
                cancelText: "Cancel"
                confirmText: "Remove"
                destructive: true
            }
        }
    }
}
)")) << h.errors().join('\n');
  QObject* confirm = h.findObject("confirm");
  ASSERT_TRUE(confirm);
  QMetaObject::invokeMethod(confirm, "open");
  ASSERT_TRUE(h.waitFor([&] { return prop(confirm, "opened").toBool(); }));
  h.settle();
  EXPECT_GT(prop(confirm, "height").toDouble(), 100);
  EXPECT_EQ(prop(confirm, "width").toDouble(), 400);
  h.savePng("ui", "modal-dialog-destructive-719");
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

TEST(SwitchRow, AsksForTheFlipAndShowsOnlyTheStoredValue) {
  ViewHarness h({719, 300});
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    property bool stored: false
    property var asked: []
    property bool accept: false
    SwitchRow {
        objectName: "photo"; title: "Photo / scan button"; description: "Shows a button over all windows"
        switchedOn: stored
        onToggled: value => { asked = asked.concat([value]); if (accept) stored = value }
    }
}
)")) << h.errors().join('\n');
  QQuickItem* row = h.find("photo");
  QObject* toggle = h.findObject("photoSwitch");
  ASSERT_TRUE(row && toggle);
  // Refused: asked for "on", the switch stays off.
  h.click(row);
  h.settle(100);
  EXPECT_EQ(prop(h.root(), "asked").toList(), QVariantList{true});
  EXPECT_FALSE(prop(toggle, "checked").toBool());
  // Accepted: it follows the stored value.
  h.root()->setProperty("accept", true);
  h.click(row);
  ASSERT_TRUE(h.waitFor([&] { return prop(toggle, "checked").toBool(); }));
  EXPECT_EQ(prop(h.root(), "asked").toList(), (QVariantList{true, true}));
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

// Every part on one page, in both themes and both width classes: the PNGs
// are what a reviewer looks at after changing the kit.
TEST(KitParts, OnePageInBothThemesAndWidths) {
  for (const bool dark : {false, true}) {
    for (const int width : {719, 1100}) {
      SCOPED_TRACE(testing::Message() << width << (dark ? " dark" : " light"));
      ViewHarness h({width, 720});
      const QByteArray qml = QByteArray(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
Page {
    Component.onCompleted: Theme.dark = )") +
                             (dark ? "true" : "false") + R"(
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    background: Rectangle { color: Theme.surface }
    header: AppBar {
        title: "Settings"; canGoBack: true
        AppBarAction { iconName: "refresh"; tip: "Refresh" }
        AppBarAction { iconName: "copy"; tip: "Copy" }
    }
    Column {
        objectName: "column"
        width: Math.min(parent.width, Theme.readingWidth)
        x: Math.round((parent.width - width) / 2)
        SectionHeader { text: "Application"; first: true }
        ListRow { title: "Language"; subtitle: "English"; chevron: true }
        ListRow { title: "Theme"; subtitle: "Dark"; chevron: true; leading: Icon { anchors.fill: parent; name: "info"; color: Theme.foregroundMuted } }
        SwitchRow { title: "Launch on start-up"; description: "Starts with the system, minimised to the tray"; switchedOn: true }
        SectionHeader { text: "VPN"; tint: Theme.domesticText }
        Banner { width: parent.width - 2 * Theme.spacingL; x: Theme.spacingL; tone: "error"
                 text: "Error: sing-box is missing: the VPN engine program belongs at /opt/quillon/bin/sing-box" }
        Item { width: 1; height: Theme.spacingL }
        Banner { width: parent.width - 2 * Theme.spacingL; x: Theme.spacingL; tone: "warning"; text: "Not active on this computer yet"; actionText: "Details" }
        EmptyState { x: (parent.width - width) / 2; icon: "search"; title: "No servers"; hint: "Add one from a link or a file"; actionText: "Add" }
    }
}
)";
      ASSERT_TRUE(h.loadQml(qml)) << h.errors().join('\n');
      h.settle(200);
      QQuickItem* column = h.find("column");
      ASSERT_TRUE(column);
      // The reading width holds on the wide window.
      EXPECT_LE(column->width(), width == 1100 ? 720 : 719);
      h.savePng("ui", QStringLiteral("kit-parts-%1-%2").arg(width).arg(dark ? "dark" : "light"));
      EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
    }
  }
}

}  // namespace
}  // namespace ql::test
