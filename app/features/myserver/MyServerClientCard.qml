// The group "Servers to connect to" of the "My server" page: the own
// servers this device connects to (home network, internet role, exit,
// connect, rename, remove) and the two ways to add one. No control here is
// disabled while an operation runs.
//   MyServerClientCard { viewModel: page.viewModel.client; connectModel: page.viewModel.connect; page: page }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

ColumnLayout {
    id: root
    objectName: "myServerClientCard"

    required property MyServerClientModel viewModel
    required property MyServerConnectModel connectModel
    required property Item page
    property string serverId

    readonly property string exitLabel: viewModel.exitKey.length > 0 ? Texts[viewModel.exitKey] : viewModel.exitName

    spacing: Theme.spacingS

    Label {
        Layout.fillWidth: true
        text: Texts.myServerClientHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmall
        color: Theme.foregroundMuted
    }
    Label {
        objectName: "clientEmpty"
        Layout.fillWidth: true
        visible: root.viewModel.servers.length === 0
        text: Texts.myServerClientEmpty
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    // Qt 6.4's qmllint does not see this file's ids inside a delegate.
    // qmllint disable unqualified
    Repeater {
        model: root.viewModel.servers
        delegate: ColumnLayout {
            id: tile
            required property var modelData
            required property int index
            objectName: "clientServer_" + index
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Icon {
                    name: tile.modelData.current ? "check" : "server"
                    implicitWidth: 22
                    implicitHeight: 22
                    color: tile.modelData.current ? Theme.primaryText : Theme.foregroundMuted
                }
                ItemDelegate {
                    objectName: "clientServerHeader"
                    Layout.fillWidth: true
                    onClicked: root.viewModel.setExpanded(tile.modelData.id, !tile.modelData.expanded)
                    contentItem: ColumnLayout {
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: tile.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.modelData.address
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.bodySmall
                            color: Theme.foregroundMuted
                        }
                    }
                }
                ToolButton {
                    objectName: "clientConnect"
                    ToolTip.text: Texts.trayMenuConnect
                    ToolTip.visible: hovered
                    contentItem: Icon { name: "vpnLock"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                    onClicked: root.connectModel.connectThrough(tile.modelData.id)
                }
                ToolButton {
                    objectName: "clientRename"
                    ToolTip.text: Texts.myServerWgRename
                    ToolTip.visible: hovered
                    contentItem: Icon { name: "edit"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                    onClicked: {
                        root.serverId = tile.modelData.id
                        renameDialog.initialText = tile.modelData.name
                        renameDialog.open()
                    }
                }
                ToolButton {
                    objectName: "clientForget"
                    ToolTip.text: Texts.myServerForget
                    ToolTip.visible: hovered
                    contentItem: Icon { name: "delete"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                    onClicked: {
                        root.serverId = tile.modelData.id
                        forgetDialog.text = Texts.myServerForgetConfirm(tile.modelData.name)
                        forgetDialog.open()
                    }
                }
                Icon {
                    name: tile.modelData.expanded ? "chevronDown" : "chevronRight"
                    implicitWidth: 20
                    implicitHeight: 20
                    color: Theme.foregroundMuted
                }
            }
            ColumnLayout {
                objectName: "clientServerBody"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                visible: tile.modelData.expanded
                spacing: 0
                ListRow {
                    objectName: "clientLanRow"
                    Layout.fillWidth: true
                    title: Texts.myServerLanSubnet
                    subtitle: tile.modelData.subnet
                    leading: Icon { name: "lan"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                    Icon { name: "edit"; implicitWidth: 18; implicitHeight: 18; color: Theme.foregroundMuted }
                    onClicked: {
                        root.serverId = tile.modelData.id
                        lanSubnetField.text = root.viewModel.lanSubnetText(tile.modelData.id)
                        lanProbeField.text = root.viewModel.lanProbe(tile.modelData.id)
                        lanDialog.open()
                    }
                }
                SwitchRow {
                    objectName: "clientInternetVia"
                    Layout.fillWidth: true
                    dense: true
                    title: Texts.myServerInternetVia
                    description: tile.modelData.homeRoute ? Texts.myServerInternetElsewhere(root.exitLabel)
                                                          : Texts.myServerInternetViaDesc
                    switchedOn: tile.modelData.internetVia
                    onToggled: value => root.viewModel.setInternetVia(tile.modelData.id, value)
                }
                ListRow {
                    objectName: "clientExitRow"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spacingL
                    visible: !tile.modelData.internetVia
                    title: Texts.myServerInternetExit
                    subtitle: root.exitLabel
                    chevron: true
                    leading: Icon { name: "split"; implicitWidth: 20; implicitHeight: 20; color: Theme.foregroundMuted }
                    onClicked: exitSheet.open()
                }
            }
        }
    }
    // qmllint enable unqualified
    Rectangle {
        objectName: "clientLanHelp"
        Layout.fillWidth: true
        visible: root.viewModel.lanHelpShown
        radius: Theme.radiusM
        color: Theme.secondaryContainer
        implicitHeight: helpRow.implicitHeight + 2 * Theme.spacingM
        RowLayout {
            id: helpRow
            anchors.fill: parent
            anchors.margins: Theme.spacingM
            Icon {
                Layout.alignment: Qt.AlignTop
                name: "info"
                implicitWidth: 20
                implicitHeight: 20
                color: Theme.secondaryContainerText
            }
            Label {
                Layout.fillWidth: true
                text: Texts.myServerLanHelp
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
                color: Theme.secondaryContainerText
            }
        }
    }
    MenuSeparator { Layout.fillWidth: true }
    Flow {
        Layout.fillWidth: true
        spacing: Theme.spacingS
        Button {
            objectName: "clientAddLink"
            text: Texts.myServerAddLink
            onClicked: {
                pasteArea.text = root.viewModel.pasteDialogText()
                pasteDialog.open()
            }
        }
        Button {
            objectName: "clientAddManual"
            text: Texts.myServerAddManual
            flat: true
            onClicked: root.viewModel.addManually(root.page, Texts.navMyServer)
        }
    }

    DialogBase {
        id: pasteDialog
        objectName: "clientPasteDialog"
        title: Texts.myServerAddLink
        preferredWidth: 480
        ColumnLayout {
            width: parent ? parent.width : 0
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 96
                TextArea {
                    id: pasteArea
                    objectName: "clientPasteField"
                    wrapMode: TextEdit.WrapAnywhere
                    focus: true
                }
            }
            Label {
                Layout.fillWidth: true
                text: Texts.myServerLinkPasteHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }
        }
        footer: DialogButtonBox {
            Button { text: Texts.commonCancel; flat: true; onClicked: pasteDialog.close() }
            Button {
                objectName: "clientPasteSave"
                text: Texts.premiumSave
                flat: true
                onClicked: pasteDialog.answer(pasteArea.text)
            }
        }
        onOpened: pasteArea.forceActiveFocus()
        onAnswered: value => root.viewModel.add(value, Texts.navMyServer)
    }
    DialogBase {
        id: lanDialog
        objectName: "clientLanDialog"
        title: Texts.myServerLanSubnet
        preferredWidth: 480
        ColumnLayout {
            width: parent ? parent.width : 0
            Label {
                Layout.fillWidth: true
                text: Texts.myServerLanHelp
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
                color: Theme.foregroundMuted
            }
            TextField {
                id: lanSubnetField
                objectName: "clientLanSubnetField"
                Layout.fillWidth: true
                placeholderText: Texts.myServerLanSubnetHint
            }
            Label {
                text: Texts.wcAddress
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
            }
            TextField {
                id: lanProbeField
                objectName: "clientLanProbeField"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                placeholderText: "192.168.1.10:22"
            }
            Label {
                Layout.fillWidth: true
                text: Texts.myServerLanProbeHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }
        }
        footer: DialogButtonBox {
            Button { text: Texts.commonCancel; flat: true; onClicked: lanDialog.close() }
            Button {
                objectName: "clientLanSave"
                text: Texts.premiumSave
                flat: true
                onClicked: lanDialog.answer(lanSubnetField.text)
            }
        }
        onOpened: lanSubnetField.forceActiveFocus()
        onAnswered: value => root.viewModel.saveLan(root.serverId, value, lanProbeField.text)
    }
    TextPromptDialog {
        id: renameDialog
        objectName: "clientRenameDialog"
        title: Texts.myServerWgRename
        label: Texts.wcName
        okText: Texts.premiumSave
        onAnswered: value => { if (value !== undefined) root.viewModel.rename(root.serverId, value) }
    }
    ModalDialog {
        id: forgetDialog
        objectName: "clientForgetDialog"
        title: Texts.myServerForget
        cancelText: Texts.commonCancel
        confirmText: Texts.myServerForget
        destructive: true
        onAnswered: value => { if (value === true) root.viewModel.forget(root.serverId) }
    }
    BottomSheet {
        id: exitSheet
        objectName: "clientExitSheet"
        title: Texts.myServerInternetExit
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        Repeater {
            model: root.viewModel.exitChoices
            delegate: RadioDelegate {
                id: choice
                required property var modelData
                required property int index
                objectName: "exitChoice_" + index
                width: parent ? parent.width : 0
                checked: modelData.value === root.viewModel.exitSelected
                text: modelData.name.length > 0 ? modelData.name
                    : modelData.value === "__direct__" ? Texts.myServerExitDirect : Texts.homeServerAuto
                readonly property string detail: modelData.name.length > 0 ? modelData.address
                    : modelData.value === "__direct__" ? Texts.myServerExitDirectDesc : ""
                // The lines wrap beside the radio at the end.
                contentItem: Item {
                    implicitHeight: lines.implicitHeight
                    ColumnLayout {
                        id: lines
                        width: parent.width - choice.indicator.width - Theme.spacingL
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: choice.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: choice.detail.length > 0
                            text: choice.detail
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.bodySmall
                            color: Theme.foregroundMuted
                        }
                    }
                }
                onClicked: exitSheet.answer(modelData.value)
            }
        }
        // qmllint enable unqualified
        onAnswered: value => { if (value !== undefined) root.viewModel.chooseExit(value) }
    }
}
