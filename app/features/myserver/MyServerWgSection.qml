// The WireGuard section of the "My server" page: power, devices (client
// file as text and QR, full tunnel, rename, delete; adding one ends on its
// QR), the router's static route and the settings. Busy disables
// start/stop, "Add device", the full-tunnel switches, rename, delete and
// every settings control.
//   MyServerWgSection { viewModel: page.viewModel.wireGuard; page: page; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

ColumnLayout {
    id: root
    objectName: "myServerWgSection"

    required property MyServerWgModel viewModel
    required property Item page
    property string devicePublicKey

    spacing: Theme.spacingM

    MyServerPowerCard {
        objectName: "wgPower"
        Layout.fillWidth: true
        intro: Texts.myServerWgIntro
        statusKey: root.viewModel.statusKey
        statusRole: root.viewModel.statusRole
        errorKey: root.viewModel.errorKey
        busy: root.viewModel.busy
        running: root.viewModel.running
        onToggled: root.viewModel.togglePower()
    }

    MyServerCard {
        objectName: "wgDevices"
        Layout.fillWidth: true
        Label { text: Texts.myServerWgDevices; font.bold: true; textFormat: Text.PlainText }
        Label {
            Layout.fillWidth: true
            text: Texts.myServerWgDevicesDesc
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
            color: Theme.foregroundMuted
        }
        Label {
            objectName: "wgNoDevices"
            visible: root.viewModel.devices.length === 0
            text: Texts.myServerWgNoDevices
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodySmall
        }
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        Repeater {
            model: root.viewModel.devices
            delegate: ExpandableTile {
                id: device
                required property var modelData
                required property int index
                objectName: "wgDevice_" + index
                Layout.preferredHeight: childrenRect.height
                Layout.fillWidth: true
                title: modelData.name
                subtitle: modelData.fullTunnel ? modelData.address + " • " + Texts.myServerWgFullTunnel
                                               : modelData.address
                SwitchRow {
                    width: parent ? parent.width : 0
                    dense: true
                    enabled: !root.viewModel.busy
                    title: Texts.myServerWgFullTunnel
                    description: Texts.myServerWgFullTunnelDesc
                    switchedOn: device.modelData.fullTunnel
                    onToggled: value => root.viewModel.setFullTunnel(device.modelData.publicKey, value)
                }
                TextEdit {
                    objectName: "wgDeviceConf"
                    width: parent ? parent.width : 0
                    text: device.modelData.conf.length > 0 ? device.modelData.conf : Texts.myServerLinkEmpty
                    textFormat: Text.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WrapAnywhere
                    color: Theme.foreground
                    font.pixelSize: Theme.caption
                    font.family: device.modelData.conf.length > 0 ? "monospace" : font.family
                }
                Flow {
                    width: parent ? parent.width : 0
                    spacing: Theme.spacingS
                    Button {
                        objectName: "wgDeviceCopy"
                        text: Texts.myServerCopy
                        enabled: device.modelData.conf.length > 0
                        onClicked: root.viewModel.copy(device.modelData.conf)
                    }
                    Button {
                        objectName: "wgDeviceQr"
                        text: Texts.myServerShowQr
                        enabled: device.modelData.conf.length > 0
                        onClicked: root.viewModel.showDeviceQr(root.page, device.modelData.conf,
                                                               Texts.myServerWgQrHint, device.modelData.name)
                    }
                    Button {
                        objectName: "wgDeviceRename"
                        text: Texts.myServerWgRename
                        flat: true
                        enabled: !root.viewModel.busy
                        onClicked: {
                            root.devicePublicKey = device.modelData.publicKey
                            renameDialog.initialText = device.modelData.name
                            renameDialog.open()
                        }
                    }
                    Button {
                        objectName: "wgDeviceDelete"
                        text: Texts.commonDelete
                        flat: true
                        enabled: !root.viewModel.busy
                        onClicked: {
                            root.devicePublicKey = device.modelData.publicKey
                            deleteDialog.text = Texts.myServerWgDeleteConfirm(device.modelData.name)
                            deleteDialog.open()
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
        Button {
            objectName: "wgAddDevice"
            Layout.fillWidth: true
            text: Texts.myServerWgAddDevice
            enabled: !root.viewModel.busy
            onClicked: addDialog.open()
        }
    }

    MyServerCard {
        objectName: "wgRoute"
        Layout.fillWidth: true
        Label { text: Texts.myServerWgTwoWay; font.bold: true; textFormat: Text.PlainText }
        Label {
            Layout.fillWidth: true
            text: Texts.myServerWgTwoWayDesc
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
            color: Theme.foregroundMuted
        }
        Label {
            objectName: "wgRouteUnknown"
            Layout.fillWidth: true
            visible: root.viewModel.routeText.length === 0
            text: Texts.myServerWgRouteUnknown
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
        }
        RowLayout {
            Layout.fillWidth: true
            visible: root.viewModel.routeText.length > 0
            TextEdit {
                objectName: "wgRouteText"
                Layout.fillWidth: true
                text: root.viewModel.routeText
                readOnly: true
                selectByMouse: true
                color: Theme.foreground
            }
            Button {
                text: Texts.myServerCopy
                flat: true
                onClicked: root.viewModel.copy(root.viewModel.routeText)
            }
        }
    }

    MyServerCard {
        objectName: "wgSettings"
        Layout.fillWidth: true
        ListRow {
            objectName: "wgPort"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.serversFieldPort
            subtitle: root.viewModel.port + " • UDP"
            leading: Icon { name: "lan"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
            onClicked: {
                portDialog.initialText = String(root.viewModel.port)
                portDialog.open()
            }
        }
        ListRow {
            objectName: "wgMtu"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerWgMtu
            subtitle: String(root.viewModel.mtu)
            leading: Icon { name: "rules"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
            onClicked: {
                mtuDialog.initialText = String(root.viewModel.mtu)
                mtuDialog.open()
            }
        }
        ListRow {
            Layout.fillWidth: true
            title: Texts.myServerWgSubnet
            subtitle: root.viewModel.subnet
            leading: Icon { name: "lan"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
        }
        ListRow {
            Layout.fillWidth: true
            title: Texts.myServerLanSubnet
            subtitle: root.viewModel.lanSubnet
            leading: Icon { name: "server"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
        }
        SwitchRow {
            objectName: "wgAutostart"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerAutostart
            description: Texts.myServerAutostartDesc
            switchedOn: root.viewModel.autostart
            onToggled: value => root.viewModel.setAutostart(value)
        }
        SwitchRow {
            objectName: "wgAllowLan"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerAllowLan
            description: Texts.myServerAllowLanDesc
            switchedOn: root.viewModel.allowLan
            onToggled: value => root.viewModel.setAllowLan(value)
        }
        ListRow {
            objectName: "wgRegen"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerRegenKeys
            subtitle: Texts.myServerWgRegenKeysDesc
            leading: Icon { name: "key"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
            onClicked: regenDialog.open()
        }
    }

    TextPromptDialog {
        id: addDialog
        objectName: "wgAddDialog"
        parent: Overlay.overlay
        title: Texts.myServerWgAddDevice
        label: Texts.myServerWgDeviceName
        okText: Texts.premiumSave
        onAnswered: value => {
            if (value !== undefined) root.viewModel.addDevice(root.page, value, Texts.myServerWgQrHint)
        }
    }
    TextPromptDialog {
        id: renameDialog
        objectName: "wgRenameDialog"
        parent: Overlay.overlay
        title: Texts.myServerWgRename
        label: Texts.myServerWgDeviceName
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.renameDevice(root.devicePublicKey, value) }
    }
    ModalDialog {
        id: deleteDialog
        objectName: "wgDeleteDialog"
        parent: Overlay.overlay
        title: Texts.commonDelete
        cancelText: Texts.commonCancel
        confirmText: Texts.commonDelete
        destructive: true
        onAnswered: value => { if (value === true) root.viewModel.removeDevice(root.devicePublicKey) }
    }
    TextPromptDialog {
        id: portDialog
        objectName: "wgPortDialog"
        parent: Overlay.overlay
        title: Texts.serversFieldPort
        label: Texts.myServerWgPortHint
        digitsOnly: true
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.submitPort(value) }
    }
    TextPromptDialog {
        id: mtuDialog
        objectName: "wgMtuDialog"
        parent: Overlay.overlay
        title: Texts.myServerWgMtu
        label: Texts.myServerWgMtuHint
        digitsOnly: true
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.submitMtu(value) }
    }
    ModalDialog {
        id: regenDialog
        objectName: "wgRegenDialog"
        parent: Overlay.overlay
        title: Texts.myServerRegenKeys
        text: Texts.myServerWgRegenConfirm
        cancelText: Texts.commonCancel
        confirmText: Texts.myServerRegenKeys
        destructive: true
        onAnswered: value => { if (value === true) root.viewModel.regenerateKeys() }
    }
}
