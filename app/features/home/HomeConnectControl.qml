// The home screen's connect control: connect (a ring while it works),
// disconnect and the paused note, cancel while connecting, the hint under
// it, and the refresh button beside it, all from the home view-model.
//   HomeConnectControl { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Home

RowLayout {
    id: root

    required property HomeViewModel viewModel

    spacing: 8

    ColumnLayout {
        id: control
        objectName: "connectControl"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 4
        readonly property bool up: root.viewModel.shownState === "connected" || root.viewModel.shownState === "paused"
        readonly property bool busy: root.viewModel.busy

        // Connected or paused: a tonal Disconnect.
        Button {
            id: disconnectButton
            objectName: "disconnectButton"
            visible: control.up
            Layout.fillWidth: true
            implicitHeight: 52
            focus: visible
            Material.background: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
            Material.foreground: Theme.secondaryContainerText
            Material.elevation: 0
            onClicked: root.viewModel.disconnectVpn()
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                Icon {
                    name: root.viewModel.shownState === "paused" ? "pauseCircle" : "power"
                    color: disconnectButton.Material.foreground
                    implicitWidth: 20
                    implicitHeight: 20
                }
                Label {
                    text: Texts.trayMenuDisconnect
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    color: disconnectButton.Material.foreground
                }
                Item { Layout.fillWidth: true }
            }
        }
        Label {
            objectName: "pausedNote"
            visible: root.viewModel.shownState === "paused"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.homePaused
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
        }

        // Otherwise a filled Connect (busy: a ring and
        // "Connecting…"), Cancel while busy, and the hint.
        Button {
            id: connectButton
            objectName: "connectButton"
            visible: !control.up
            Layout.fillWidth: true
            implicitHeight: 52
            focus: visible
            highlighted: true
            enabled: root.viewModel.connectEnabled
            onClicked: root.viewModel.connectVpn()
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    objectName: "connectRing"
                    visible: control.busy
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                    padding: 0
                    Material.accent: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                }
                Icon {
                    visible: !control.busy
                    name: "power"
                    color: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                    implicitWidth: 20
                    implicitHeight: 20
                }
                Label {
                    objectName: "connectLabel"
                    text: control.busy ? Texts.homeStatusConnecting : Texts.trayMenuConnect
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    color: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                }
                Item { Layout.fillWidth: true }
            }
        }
        Button {
            id: cancelButton
            objectName: "cancelConnectButton"
            visible: !control.up && control.busy
            Layout.alignment: Qt.AlignHCenter
            flat: true
            onClicked: root.viewModel.cancelConnecting()
            contentItem: RowLayout {
                spacing: 6
                Icon { name: "close"; color: Theme.primary; implicitWidth: 18; implicitHeight: 18 }
                Label { text: Texts.homeCancelConnecting; textFormat: Text.PlainText; color: Theme.primary; font.weight: Font.Medium }
            }
        }
        Label {
            objectName: "controlHint"
            visible: !control.up && text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
            textFormat: Text.PlainText
            text: root.viewModel.controlHint === "addServer" ? Texts.homeAddServerHint
                  : root.viewModel.controlHint === "selectServer" ? Texts.homeSelectServerAbove : ""
        }
    }

    Button {
        id: refreshButton
        objectName: "refreshButton"
        visible: root.viewModel.refreshShown
        Layout.alignment: Qt.AlignTop
        implicitHeight: 52
        enabled: !root.viewModel.refreshBusy
        Material.background: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
        Material.elevation: 0
        onClicked: root.viewModel.refresh()
        onPressAndHold: root.viewModel.rotate()
        contentItem: RowLayout {
            spacing: 6
            BusyIndicator {
                objectName: "refreshRing"
                visible: root.viewModel.refreshBusy
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
            }
            Icon {
                visible: !root.viewModel.refreshBusy
                name: "refresh"
                color: root.Material.foreground
                implicitWidth: 18
                implicitHeight: 18
            }
            Label { text: Texts.homeRefresh; textFormat: Text.PlainText; font.weight: Font.Medium }
        }
    }
}
