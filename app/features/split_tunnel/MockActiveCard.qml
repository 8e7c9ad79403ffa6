// The mock-location screen's active place with its coordinates and Stop.
//   MockActiveCard { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Pane {
    id: root

    required property MockLocationModel viewModel

    objectName: "mockActiveCard"
    visible: root.viewModel.hasActive
    padding: 12
    background: Rectangle { radius: 14; color: Theme.tint(root.Material.primary, 0.16) }
    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        Icon { name: "myLocation"; color: root.Material.primary; implicitWidth: 26; implicitHeight: 26 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "mockActiveTitle"
                Layout.fillWidth: true
                text: root.viewModel.hasActive ? Texts.miscMockActive(root.viewModel.activeName) : ""
                textFormat: Text.PlainText
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: root.viewModel.activeCoordinates
                textFormat: Text.PlainText
                color: Theme.foregroundMuted
                font.pixelSize: Theme.bodySmall
            }
        }
        Button {
            id: stopButton
            objectName: "mockStop"
            flat: true
            onClicked: root.viewModel.stop()
            background: Rectangle {
                implicitHeight: 36
                implicitWidth: 72
                radius: 18
                color: Theme.tint(root.Material.primary, stopButton.down ? 0.34 : 0.22)
            }
            contentItem: Label {
                text: Texts.miscStop
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: root.Material.primary
                font.weight: Font.Medium
            }
        }
    }
}
