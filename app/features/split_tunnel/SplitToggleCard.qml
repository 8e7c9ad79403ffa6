// The split-tunnel screen's on/off card under the title: the state, how many
// programs it applies to, and the switch (focused when the page opens).
//   SplitToggleCard { viewModel: page.viewModel; width: ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Pane {
    id: root
    objectName: "splitToggleCard"

    required property SplitTunnelModel viewModel
    readonly property bool splitOn: viewModel.enabled

    padding: 12
    Material.elevation: 0
    background: Rectangle {
        radius: 14
        color: root.splitOn ? Theme.tint(root.Material.primary, 0.12) : Theme.tint(root.Material.foreground, 0.05)
        border.width: 1
        border.color: root.splitOn ? Theme.tint(root.Material.primary, 0.35) : root.Material.dividerColor
    }
    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        Icon {
            name: root.splitOn ? "split" : "blocked"
            color: root.splitOn ? root.Material.primary : root.Material.hintTextColor
            implicitWidth: 28
            implicitHeight: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: Texts.miscSplitTunnelTitle
                textFormat: Text.PlainText
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                objectName: "splitToggleSubtitle"
                Layout.fillWidth: true
                text: root.splitOn ? Texts.miscSplitTunnelActiveApps(root.viewModel.packages.length)
                                   : Texts.miscSplitTunnelDisabled
                textFormat: Text.PlainText
                color: root.splitOn ? root.Material.primary : root.Material.hintTextColor
                font.pixelSize: Theme.bodySmall
                elide: Text.ElideRight
            }
        }
        Switch {
            objectName: "splitEnableSwitch"
            checked: root.splitOn
            focus: true
            onToggled: root.viewModel.setEnabled(checked)
            Component.onCompleted: forceActiveFocus()
        }
    }
}
