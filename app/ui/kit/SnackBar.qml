// A short message at the bottom of the window, with an optional action, that
// hides by itself after `timeout` milliseconds. A new message replaces the
// one shown. Place one over the page and call show():
//   SnackBar { id: snackBar; onActionTriggered: vm.undo() }
//   ... snackBar.show(Texts.fbOpFailed)            // message only
//   ... snackBar.show(Texts.itemDeleted, Texts.undo) // with an action
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Item {
    id: root
    objectName: "snackBar"

    property int timeout: 4000
    readonly property bool shown: bar.opacity > 0 && state === "shown"
    property string text
    property string actionText

    signal actionTriggered()

    function show(message, action) {
        text = message
        actionText = action === undefined ? "" : action
        state = "shown"
        hideTimer.restart()
    }
    function hide() {
        hideTimer.stop()
        state = ""
    }

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: bar.height + 32
    z: 100

    Timer {
        id: hideTimer
        interval: root.timeout
        onTriggered: root.hide()
    }

    Rectangle {
        id: bar
        objectName: "snackBarSurface"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: Math.min(root.width - 32, 568)
        height: Math.max(48, row.implicitHeight + 12)
        radius: 4
        color: "#323232"
        opacity: 0
        visible: opacity > 0

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 8
            Label {
                objectName: "snackBarText"
                Layout.fillWidth: true
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "#FFFFFF"
            }
            Button {
                objectName: "snackBarAction"
                visible: root.actionText.length > 0
                text: root.actionText
                flat: true
                Material.foreground: root.Material.accent
                onClicked: {
                    root.hide()
                    root.actionTriggered()
                }
            }
        }
    }

    states: State {
        name: "shown"
        PropertyChanges { target: bar; opacity: 1; y: 0 }
    }
    transitions: Transition {
        NumberAnimation { properties: "opacity,y"; duration: 150; easing.type: Easing.OutCubic }
    }
}
