// What the split-tunnel screen shows while it is off: the explanation and the
// button that turns it on.
//   SplitOffState { viewModel: page.viewModel; anchors.centerIn: parent }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

ColumnLayout {
    id: root
    objectName: "splitDisabledState"

    required property SplitTunnelModel viewModel

    spacing: 14

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 104
        implicitHeight: 104
        radius: 52
        color: Theme.tint(root.Material.foreground, 0.06)
        Icon {
            anchors.centerIn: parent
            width: 56
            height: 56
            name: "split"
            color: Theme.foregroundMuted
            strokeWidth: 1.6
        }
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: Texts.miscSplitTunnelOffTitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.title
        font.weight: Font.Medium
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: Texts.miscSplitTunnelOffDesc
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.foregroundMuted
    }
    Button {
        objectName: "splitEnableButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        highlighted: true
        leftPadding: 20
        rightPadding: 24
        onClicked: root.viewModel.setEnabled(true)
        contentItem: Row {
            spacing: 8
            Icon { name: "power"; color: Theme.textOnPrimary; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
            Label {
                text: Texts.miscEnable
                textFormat: Text.PlainText
                color: Theme.textOnPrimary
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: 10
        horizontalAlignment: Text.AlignHCenter
        text: Texts.miscSplitTunnelSimpleNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }
}
