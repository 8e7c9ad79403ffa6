// One device of the account: its name (else its address), the address with
// "blocked" and "current" marks, and its rename and delete buttons (shown
// disabled while they are not offered, and while busy).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Pane {
    id: tile
    property var device: ({})
    property bool busy: false
    property var offers: function(action) { return true }
    signal renameRequested()
    signal deleteRequested()
    readonly property string subtitle: {
        var parts = [device.ip]
        if (device.blocked) parts.push(Texts.premiumBlocked)
        if (device.current) parts.push(Texts.premiumCurrent)
        return parts.join(" \u00B7 ")
    }

    Material.elevation: 1
    padding: 12

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        // A screen for this machine, two for any other device.
        Item {
            implicitWidth: 28
            implicitHeight: 24
            Rectangle {
                x: tile.device.current ? 2 : 0
                y: 2
                width: 22
                height: 15
                radius: 2
                color: "transparent"
                border.width: 2
                border.color: tile.device.current ? tile.Material.accent : tile.Material.secondaryTextColor
            }
            Rectangle {
                visible: !tile.device.current
                x: 14
                y: 9
                width: 14
                height: 13
                radius: 2
                color: tile.Material.background
                border.width: 2
                border.color: tile.Material.secondaryTextColor
            }
            Rectangle {
                visible: tile.device.current
                x: 8
                y: 19
                width: 10
                height: 2
                color: tile.Material.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "deviceTitle"
                Layout.fillWidth: true
                text: tile.device.title !== undefined ? tile.device.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
            }
            Label {
                objectName: "deviceSubtitle"
                Layout.fillWidth: true
                text: tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: tile.Material.secondaryTextColor
            }
        }

        ToolButton {
            objectName: "renameDevice"
            text: "\u270E"
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !tile.busy && tile.offers("renameDevice") // qmllint disable type
            onClicked: tile.renameRequested()
            ToolTip.text: Texts.premiumRename
            ToolTip.visible: hovered
        }
        ToolButton {
            objectName: "deleteDevice"
            text: "\u2715"
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !tile.busy && tile.offers("deleteDevice") // qmllint disable type
            onClicked: tile.deleteRequested()
            ToolTip.text: tile.device.current ? Texts.premiumDeleteThisDeviceTooltip : Texts.premiumDeleteDeviceTooltip
            ToolTip.visible: hovered
        }
    }
}
