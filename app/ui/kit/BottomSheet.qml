// A modal sheet that slides up from the bottom edge, with a drag handle and a
// title; its content is whatever is placed inside (stacked, or with
// `heightFraction` one item filling a sheet of that height, `resizable` by
// its handle). A choice sheet answers
// through `answer(value)` (emitting `answered`), and dragging it down, Escape
// or a press outside answer nothing. Awaited from C++ like ModalDialog
// (askDialog with kitComponentUrl("BottomSheet")) when the sheet is a kit
// component of its own; in QML:
//   BottomSheet {
//       id: pick; title: Texts.language
//       ItemDelegate { text: "English"; width: parent.width; onClicked: pick.answer("en") }
//       onAnswered: value => vm.setLanguage(value)
//   }
//   ... pick.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Drawer {
    id: root
    objectName: "bottomSheet"

    property string title
    default property alias content: body.data

    signal answered(var value)

    function answer(value) {
        answered(value)
        close()
    }

    // The drawer spans the whole window so that its dim covers (and blocks)
    // all of it; the sheet itself is a panel of at most the reading width in
    // its middle, and a press beside the panel counts as a press outside.
    readonly property real panelWidth: parent ? Math.min(parent.width, Theme.readingWidth) : Theme.readingWidth
    readonly property real panelX: parent ? Math.round((parent.width - panelWidth) / 2) : 0

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    focus: true
    interactive: true
    width: parent ? parent.width : panelWidth
    x: 0
    // Above 0: the sheet takes that part of the window's height and its
    // content (one item, `height: parent.height`) fills it; 0: as tall as
    // its content, at most 90 %.
    property real heightFraction: 0
    // With a height fraction: dragging the handle resizes the sheet between
    // half and 95 % of the window.
    property bool resizable: false
    readonly property bool fills: heightFraction > 0
    height: !parent ? column.implicitHeight + Theme.spacingXl
          : fills ? parent.height * heightFraction
          : Math.min(column.implicitHeight + Theme.spacingXl, parent.height * 0.9)
    topPadding: 0
    leftPadding: panelX
    rightPadding: parent ? parent.width - panelX - panelWidth : 0
    // A popup sits in the window's overlay, outside the page tree whose
    // theme it would inherit.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary

    // Keys (Escape) reach the sheet while it is open.
    onOpened: forceActiveFocus()

    background: Item {
        MouseArea {
            objectName: "sheetBeside"
            anchors.fill: parent
            onClicked: root.close()
        }
        Rectangle {
            objectName: "sheetPanel"
            x: root.panelX
            width: root.panelWidth
            height: parent.height + radius
            color: Theme.dark ? Theme.surfaceContainer : root.Material.dialogColor
            radius: Theme.radiusSheet
            // Presses on the panel stay on it.
            MouseArea { anchors.fill: parent }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: root.fills ? parent.bottom : undefined
        spacing: Theme.spacingS

        Item {
            objectName: "sheetHandleArea"
            Layout.fillWidth: true
            implicitHeight: 22
            Rectangle {
                objectName: "sheetHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                width: 32
                height: 4
                radius: 2
                color: Theme.outline
            }
            DragHandler {
                objectName: "sheetResize"
                enabled: root.resizable && root.fills
                target: null
                xAxis.enabled: false
                property real startFraction: root.heightFraction
                onActiveChanged: if (active) startFraction = root.heightFraction
                onTranslationChanged: {
                    if (!root.parent || !active) return
                    const f = startFraction - translation.y / root.parent.height
                    root.heightFraction = Math.max(0.5, Math.min(0.95, f))
                }
            }
        }
        Label {
            objectName: "sheetTitle"
            visible: root.title.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.title
            wrapMode: Text.Wrap
            color: Theme.foreground
        }
        Column {
            id: body
            objectName: "sheetBody"
            Layout.fillWidth: true
            Layout.fillHeight: root.fills
            // Filling: the layout gives it the rest of the sheet.
            Layout.preferredHeight: root.fills ? 0 : -1
        }
    }
}
