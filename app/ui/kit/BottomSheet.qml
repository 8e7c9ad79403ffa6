// A modal sheet that slides up from the bottom edge, with a drag handle and a
// title; its content is whatever is placed inside. A choice sheet answers
// through `answer(value)` (emitting `answered`), and dragging it down, Escape
// or a press outside answer nothing. Awaited from C++ like ModalDialog
// (askDialog with kitComponentUrl("BottomSheet")) when the sheet is a kit
// component of its own; in QML:
//   BottomSheet {
//       id: pick; title: texts.language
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

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    focus: true
    interactive: true
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    height: parent ? Math.min(column.implicitHeight + 24, parent.height * 0.9) : column.implicitHeight + 24
    topPadding: 0

    // Keys (Escape) reach the sheet while it is open.
    onOpened: forceActiveFocus()

    background: Rectangle {
        color: root.Material.dialogColor
        radius: 16
        // Only the top corners are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 8

        Rectangle {
            objectName: "sheetHandle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            width: 32
            height: 4
            radius: 2
            color: root.Material.hintTextColor
        }
        Label {
            objectName: "sheetTitle"
            visible: root.title.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            elide: Text.ElideRight
        }
        Column {
            id: body
            objectName: "sheetBody"
            Layout.fillWidth: true
        }
    }
}
