// The mock-location screen's setup card, shown while the host cannot mock a
// position (this desktop's host never can, and the card says so first): the
// developer settings and the check again.
//   MockSetupCard { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Pane {
    id: root

    required property MockLocationModel viewModel

    objectName: "mockSetupCard"
    visible: !root.viewModel.available
    padding: 16
    background: Rectangle { radius: 14; color: Theme.tertiaryContainer }
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10
        Label {
            objectName: "mockUnavailableHere"
            Layout.fillWidth: true
            text: Texts.miscMockUnavailableHere
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            text: Texts.miscDevSetupNeeded
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            text: Texts.miscDevSetupInstructions
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "mockDevSettings"
                highlighted: true
                onClicked: root.viewModel.openDevSettings()
                contentItem: Row {
                    spacing: 8
                    Icon { name: "settings"; color: Theme.textOnPrimary; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: Texts.miscDevSettings; textFormat: Text.PlainText; color: Theme.textOnPrimary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Button {
                objectName: "mockCheckAgain"
                flat: true
                enabled: !root.viewModel.checking
                onClicked: root.viewModel.recheck()
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: "transparent"
                    border.width: 1
                    border.color: root.Material.dividerColor
                }
                contentItem: Row {
                    spacing: 8
                    Item {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        Icon { anchors.fill: parent; visible: !(root.viewModel.checking); name: "refresh"; color: root.Material.accent }
                        BusyIndicator {
                            objectName: "mockCheckingRing"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            padding: 0
                            visible: running
                            running: root.viewModel.checking
                        }
                    }
                    Label { text: Texts.miscCheckAgain; textFormat: Text.PlainText; color: root.Material.accent; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
