// This computer's VLESS server on the "My server" page: power, access from
// the internet, the share link (copy, QR, connect, details for manual
// entry) and the settings. Busy disables start/stop, "Check", the port,
// both switches and the reissue tile; "Set address" and the link's buttons
// stay enabled. The private key is never shown.
//   MyServerVlessCards { viewModel: page.viewModel.vless; page: page; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

ColumnLayout {
    id: root
    objectName: "myServerVlessCards"

    required property MyServerVlessModel viewModel
    required property Item page

    spacing: Theme.spacingM

    MyServerPowerCard {
        objectName: "vlessPower"
        Layout.fillWidth: true
        statusKey: root.viewModel.statusKey
        statusRole: root.viewModel.statusRole
        errorKey: root.viewModel.errorKey
        busy: root.viewModel.busy
        running: root.viewModel.running
        onToggled: root.viewModel.togglePower()
    }

    MyServerCard {
        objectName: "vlessAccess"
        Layout.fillWidth: true
        Label { text: Texts.myServerAccessTitle; font.bold: true; textFormat: Text.PlainText }
        RowLayout {
            Layout.fillWidth: true
            Icon { name: "globe"; implicitWidth: 18; implicitHeight: 18; color: Theme.foregroundMuted }
            Label {
                objectName: "vlessExternalHost"
                Layout.fillWidth: true
                text: Texts.myServerExternalIp + ": " + root.viewModel.externalHost
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            id: accessLine
            Layout.fillWidth: true
            readonly property string kind: root.viewModel.accessLine
            readonly property color tone: kind === "cgnat" ? Theme.error
                                        : kind === "upnpOk" ? Theme.primaryText : Theme.foregroundMuted
            Icon {
                name: accessLine.kind === "cgnat" ? "error" : accessLine.kind === "upnpOk" ? "check" : "info"
                implicitWidth: 18
                implicitHeight: 18
                color: accessLine.tone
            }
            Label {
                objectName: "vlessAccessLine"
                Layout.fillWidth: true
                text: accessLine.kind === "cgnat" ? Texts.myServerCgnat
                    : accessLine.kind === "upnpOk" ? Texts.myServerUpnpOk : Texts.myServerUpnpFail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: accessLine.tone
                font.pixelSize: Theme.bodySmall
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Button {
                objectName: "vlessRecheck"
                text: Texts.myServerRecheck
                enabled: !root.viewModel.busy
                onClicked: root.viewModel.recheck()
            }
            Button {
                objectName: "vlessSetHost"
                text: Texts.myServerManualHost
                flat: true
                onClicked: {
                    hostDialog.initialText = root.viewModel.externalHost === "—" ? "" : root.viewModel.externalHost
                    hostDialog.open()
                }
            }
        }
    }

    MyServerCard {
        objectName: "vlessLinkCard"
        Layout.fillWidth: true
        Label { text: Texts.myServerLinkTitle; font.bold: true; textFormat: Text.PlainText }
        Label {
            objectName: "vlessLink"
            Layout.fillWidth: true
            text: root.viewModel.hasLink ? root.viewModel.link : Texts.myServerLinkEmpty
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: Theme.bodySmall
            color: root.viewModel.hasLink ? Theme.foreground : Theme.foregroundMuted
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Button {
                objectName: "vlessCopyLink"
                text: Texts.myServerCopy
                enabled: root.viewModel.hasLink
                onClicked: root.viewModel.copy(root.viewModel.link)
            }
            Button {
                objectName: "vlessShowQr"
                text: Texts.myServerShowQr
                enabled: root.viewModel.hasLink
                onClicked: root.viewModel.showLinkQr(root.page, Texts.myServerQrHint, Texts.navMyServer)
            }
            Button {
                objectName: "vlessConnect"
                text: Texts.myServerConnect
                enabled: root.viewModel.hasLink
                highlighted: true
                onClicked: root.viewModel.connectHere()
            }
        }
        ExpandableTile {
            objectName: "vlessDetails"
            Layout.preferredHeight: childrenRect.height
            Layout.fillWidth: true
            visible: root.viewModel.paramsComplete
            title: Texts.myServerParamsTitle
            // Qt 6.4's qmllint does not see this file's ids inside a delegate.
            // qmllint disable unqualified
            Repeater {
                model: root.viewModel.details
                delegate: RowLayout {
                    id: detail
                    required property var modelData
                    width: parent ? parent.width : 0
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            text: Texts[detail.modelData.labelKey]
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.foregroundMuted
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: detail.modelData.value
                            textFormat: Text.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.WrapAnywhere
                            color: Theme.foreground
                            font.pixelSize: Theme.bodySmall
                        }
                    }
                    ToolButton {
                        objectName: "vlessCopy_" + detail.modelData.labelKey
                        enabled: detail.modelData.copyable
                        ToolTip.text: Texts.myServerCopy
                        ToolTip.visible: hovered
                        contentItem: Icon { name: "copy"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                        onClicked: root.viewModel.copy(detail.modelData.value)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }

    MyServerCard {
        objectName: "vlessSettings"
        Layout.fillWidth: true
        ListRow {
            objectName: "vlessPort"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.serversFieldPort
            subtitle: String(root.viewModel.port)
            leading: Icon { name: "lan"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
            onClicked: {
                portDialog.initialText = String(root.viewModel.port)
                portDialog.open()
            }
        }
        ListRow {
            Layout.fillWidth: true
            title: Texts.myServerDecoy
            subtitle: root.viewModel.decoy
            leading: Icon { name: "globe"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
        }
        SwitchRow {
            objectName: "vlessAutostart"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerAutostart
            description: Texts.myServerAutostartDesc
            switchedOn: root.viewModel.autostart
            onToggled: value => root.viewModel.setAutostart(value)
        }
        SwitchRow {
            objectName: "vlessAllowLan"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerAllowLan
            description: Texts.myServerAllowLanDesc
            switchedOn: root.viewModel.allowLan
            onToggled: value => root.viewModel.setAllowLan(value)
        }
        ListRow {
            Layout.fillWidth: true
            title: Texts.myServerLanSubnet
            subtitle: root.viewModel.lanSubnet
            leading: Icon { name: "lan"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
        }
        ListRow {
            objectName: "vlessRegen"
            Layout.fillWidth: true
            enabled: !root.viewModel.busy
            title: Texts.myServerRegenKeys
            subtitle: Texts.myServerRegenKeysDesc
            leading: Icon { name: "key"; implicitWidth: 22; implicitHeight: 22; color: Theme.foregroundMuted }
            onClicked: regenDialog.open()
        }
    }

    TextPromptDialog {
        id: hostDialog
        objectName: "vlessHostDialog"
        parent: Overlay.overlay
        title: Texts.myServerManualHost
        hint: Texts.myServerManualHostHint
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.setManualHost(value) }
    }
    TextPromptDialog {
        id: portDialog
        objectName: "vlessPortDialog"
        parent: Overlay.overlay
        title: Texts.serversFieldPort
        label: Texts.myServerPortHint
        digitsOnly: true
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.submitPort(value) }
    }
    ModalDialog {
        id: regenDialog
        objectName: "vlessRegenDialog"
        parent: Overlay.overlay
        title: Texts.myServerRegenKeys
        text: Texts.myServerRegenConfirm
        cancelText: Texts.commonCancel
        confirmText: Texts.commonOk
        onAnswered: value => { if (value === true) root.viewModel.regenerateKeys() }
    }
}
