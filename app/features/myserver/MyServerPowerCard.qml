// The power card of one server on this computer: an optional introduction,
// the status dot and label, the error line, and the start/stop button
// (disabled while the controller is busy). The VLESS server and the
// WireGuard section show one each.
//   MyServerPowerCard { objectName: "vlessPower"; server: page.viewModel.vless; onToggled: server.togglePower() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

MyServerCard {
    id: root

    property string intro
    property string statusKey
    property string statusRole
    property string errorKey
    property bool busy
    property bool running
    signal toggled()

    readonly property color statusColor: statusRole === "primary" ? Theme.primaryText
                                       : statusRole === "tertiary" ? Theme.warning
                                       : statusRole === "error" ? Theme.error : Theme.foregroundMuted

    Label {
        Layout.fillWidth: true
        visible: root.intro.length > 0
        text: root.intro
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    RowLayout {
        spacing: Theme.spacingS
        Rectangle {
            objectName: "powerDot"
            width: 10
            height: 10
            radius: 5
            color: root.statusColor
        }
        Label {
            objectName: "powerStatus"
            text: Texts[root.statusKey]
            textFormat: Text.PlainText
            color: root.statusColor
            font.bold: true
        }
    }
    Label {
        objectName: "powerError"
        Layout.fillWidth: true
        visible: root.errorKey.length > 0
        text: root.errorKey.length > 0 ? Texts[root.errorKey] : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }
    Button {
        objectName: "powerButton"
        Layout.fillWidth: true
        enabled: !root.busy
        highlighted: !root.running
        text: root.running ? Texts.myServerStop : Texts.myServerStart
        onClicked: root.toggled()
    }
}
