// The connect control of the "My server" page: the target picker ("Without
// my server" or one of the own servers, each as its name over its address)
// and the big button. One row from 560 px (the button 220 wide), the picker
// above the button when narrower. Absent without own servers.
//   MyServerConnectControl { viewModel: page.connectModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

GridLayout {
    id: root
    objectName: "myServerConnectControl"

    required property MyServerConnectModel viewModel
    readonly property bool wide: width >= 560

    visible: viewModel.shown
    columns: wide ? 2 : 1
    columnSpacing: Theme.spacingM
    rowSpacing: Theme.spacingS

    // An entry: the name over the address line in small muted type, each on
    // one line, centred in the height it is given.
    component EntryText: Item {
        id: entryText
        property string name
        property string address
        implicitHeight: lines.implicitHeight
        implicitWidth: lines.implicitWidth
        ColumnLayout {
            id: lines
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: entryText.name.length > 0 ? entryText.name : Texts.myServerWithoutOwnServer
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                Layout.fillWidth: true
                visible: entryText.address.length > 0
                text: entryText.address
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.bodySmall
                color: Theme.foregroundMuted
            }
        }
    }

    ComboBox {
        id: picker
        objectName: "myServerTargetPicker"
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        enabled: !root.viewModel.busy
        leftPadding: Theme.spacingM
        model: root.viewModel.entries
        valueRole: "value"
        currentIndex: root.viewModel.targetIndex
        onActivated: index => root.viewModel.selectTarget(root.viewModel.entries[index].value) // qmllint disable type
        contentItem: EntryText {
            objectName: "myServerTargetLabel"
            readonly property var entry: picker.currentIndex >= 0 ? root.viewModel.entries[picker.currentIndex] : null // qmllint disable type
            name: entry ? entry.name : ""
            address: entry ? entry.address : ""
        }
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "myServerTarget_" + row.modelData.value
            width: picker.width
            highlighted: picker.highlightedIndex === row.index
            contentItem: EntryText {
                name: row.modelData.name
                address: row.modelData.address
            }
        }
        // qmllint enable unqualified
    }

    Button {
        id: button
        objectName: "myServerConnectButton"
        Layout.fillWidth: !root.wide
        Layout.preferredWidth: root.wide ? 220 : -1
        Layout.preferredHeight: 56
        enabled: !root.viewModel.busy
        highlighted: true
        onClicked: root.viewModel.press()
        contentItem: RowLayout {
            spacing: Theme.spacingS
            Item { Layout.fillWidth: true }
            // "Without my server" being applied: a ring in place of the icon.
            BusyIndicator {
                objectName: "myServerConnectRing"
                visible: root.viewModel.busy
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                Material.accent: Theme.outline
            }
            Icon {
                visible: !root.viewModel.busy
                name: root.viewModel.disconnectMode ? "stop" : "vpnLock"
                color: button.enabled ? Theme.textOnPrimary : Theme.outline
                implicitWidth: 20
                implicitHeight: 20
            }
            Label {
                objectName: "myServerConnectButtonText"
                text: root.viewModel.buttonKey.length > 0 ? Texts[root.viewModel.buttonKey] : ""
                textFormat: Text.PlainText
                font.weight: Font.Medium
                color: button.enabled ? Theme.textOnPrimary : Theme.outline
                elide: Text.ElideRight
                Layout.maximumWidth: button.width - 60
            }
            Item { Layout.fillWidth: true }
        }
    }
}
