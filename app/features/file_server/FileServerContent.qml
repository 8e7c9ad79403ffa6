// The active account's file-server settings block (quick settings): the
// header with the remote floating-button toggle, the introduction, access
// and remote-access switches, remote access on launch and its auto-off,
// this device's name, the server's error, the shared folder, the
// credentials and port with Save, and while the server runs its addresses
// (one card each, several behind an expandable tile), the unreachable-relay
// banner and the relay row that opens the picker.
//   FileServerContent { model: quickSettingsModel.fileServer; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

ColumnLayout {
    id: block
    objectName: "fileServerContent"

    required property FileServerContentModel model

    spacing: Theme.spacingS
    // As the root gives it, also where the block is shown on its own.
    Material.accent: Theme.primary

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Card: Pane {
        Layout.fillWidth: true
        Material.elevation: 1
        padding: Theme.spacingM
    }
    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingS
        textFormat: Text.PlainText
        font.pixelSize: Theme.label
        font.weight: Font.Medium
        color: Theme.primaryText
    }
    component CardIcon: Icon {
        implicitWidth: 24
        implicitHeight: 24
    }
    // qmllint enable unqualified

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "fsBlockTitle"
            Layout.fillWidth: true
            text: Texts.helpFolderTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSmall
            font.weight: Font.Medium
        }
        ToolButton {
            objectName: "fsFloatingButtonToggle"
            ToolTip.visible: hovered
            ToolTip.text: Texts.fsFloatingButtonTooltip
            Accessible.name: Texts.fsFloatingButtonTooltip
            onClicked: block.model.toggleFloatingButton()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Rectangle {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    radius: 10
                    color: block.model.floatingButton ? Theme.primary : "transparent"
                    border.width: 2
                    border.color: block.model.floatingButton ? Theme.primary : Theme.outline
                }
                Icon {
                    anchors.centerIn: parent
                    implicitWidth: 12
                    implicitHeight: 12
                    name: "globe"
                    color: block.model.floatingButton ? Theme.textOnPrimary : Theme.outline
                }
            }
        }
    }

    Card {
        Label {
            objectName: "fsIntroText"
            width: parent.width
            text: Texts.fsIntro
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
        }
    }

    Card {
        padding: 0
        SwitchRow {
            objectName: "fsAccessSwitch"
            width: parent.width
            // Room for the card's symbol.
            leftPadding: 56
            enabled: block.model.accessSwitchEnabled
            title: block.model.running ? Texts.fsAccessOn : Texts.fsAccessOff
            description: block.model.running ? Texts.fsPortStatus(block.model.boundPort) : Texts.fsAccessOffHint
            switchedOn: block.model.running
            onToggled: block.model.toggleAccess()
            CardIcon {
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                name: "cloud"
                color: block.model.running ? Theme.primary : Theme.outline
            }
        }
    }

    Card {
        padding: 0
        opacity: !block.model.running ? 0.4 : block.model.remoteEnabled ? 1 : 0.6
        SwitchRow {
            objectName: "fsRemoteSwitch"
            width: parent.width
            // Room for the card's symbol.
            leftPadding: 56
            enabled: block.model.running
            title: Texts.fsRemoteTitle
            switchedOn: block.model.remoteEnabled
            onToggled: value => block.model.setRemote(value)
            CardIcon {
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                name: block.model.remoteEnabled ? "globe" : "blocked"
                color: block.model.running && block.model.remoteEnabled ? Theme.primary : Theme.outline
            }
        }
    }

    Card {
        padding: 0
        SwitchRow {
            objectName: "fsRemoteAutoStartSwitch"
            width: parent.width
            // Room for the card's symbol.
            leftPadding: 56
            title: Texts.remoteAccessAutoStart
            description: Texts.remoteAccessAutoStartDesc
            switchedOn: block.model.remoteAutoStart
            onToggled: value => block.model.setRemoteAutoStart(value)
            CardIcon {
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                name: "power"
                color: block.model.remoteAutoStart ? Theme.primary : Theme.outline
            }
        }
    }

    Card {
        ColumnLayout {
            width: parent.width
            spacing: Theme.spacingXs
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingL
                CardIcon { name: "pauseCircle"; color: Theme.outline }
                Label {
                    Layout.fillWidth: true
                    text: Texts.fsAutoOffTitle
                    textFormat: Text.PlainText
                }
                ComboBox {
                    id: autoOff
                    objectName: "fsAutoOffChoice"
                    Layout.preferredWidth: 160
                    model: block.model.autoOffChoices
                    displayText: block.model.autoOffChoice === 0 ? Texts.fsAutoOffAlwaysOn
                                                                 : Texts.fsAutoOffMinutes(block.model.autoOffChoice)
                    currentIndex: block.model.autoOffIndex
                    // Qt 6.4's qmllint does not see this file's ids inside a delegate.
                    // qmllint disable unqualified
                    delegate: ItemDelegate {
                        required property int modelData
                        width: autoOff.width
                        text: modelData === 0 ? Texts.fsAutoOffAlwaysOn : Texts.fsAutoOffMinutes(modelData)
                    }
                    // qmllint enable unqualified
                    onActivated: index => block.model.chooseAutoOff(block.model.autoOffChoices[index])
                }
            }
            Label {
                Layout.fillWidth: true
                text: Texts.fsAutoOffHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }
        }
    }

    Card {
        objectName: "fsThisDeviceCard"
        visible: block.model.hasDevice
        RowLayout {
            width: parent.width
            spacing: Theme.spacingL
            CardIcon { name: "lan"; color: Theme.outline }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { Layout.fillWidth: true; text: Texts.fsThisDevice; textFormat: Text.PlainText }
                Label {
                    objectName: "fsDeviceName"
                    Layout.fillWidth: true
                    text: block.model.deviceName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
            }
            ToolButton {
                objectName: "fsRenameDevice"
                ToolTip.visible: hovered
                ToolTip.text: Texts.premiumRenameDeviceTitle
                Accessible.name: Texts.premiumRenameDeviceTitle
                onClicked: block.model.renameDevice()
                contentItem: Icon { name: "edit"; color: Theme.foreground; implicitWidth: 20; implicitHeight: 20 }
            }
        }
    }

    Label {
        objectName: "fsErrorText"
        Layout.fillWidth: true
        visible: block.model.error.length > 0
        text: block.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }

    SectionTitle { text: Texts.fsSharedFolder }
    Card {
        RowLayout {
            width: parent.width
            spacing: Theme.spacingL
            CardIcon { name: "folder"; color: Theme.primaryText }
            TextEdit {
                objectName: "fsRootPath"
                Layout.fillWidth: true
                text: block.model.rootPath.length > 0 ? block.model.rootPath : Texts.fsNoFolder
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                color: block.model.rootPath.length > 0 ? Theme.foreground : Theme.foregroundMuted
                selectionColor: Theme.primary
                font.pixelSize: Theme.bodySmall
                // At most four lines; the rest stays selectable by scrolling
                // the text with the keys.
                Layout.maximumHeight: 4 * font.pixelSize * 1.4
                clip: true
            }
            Button {
                objectName: "fsChooseFolder"
                text: Texts.fsChoose
                highlighted: true
                flat: true
                onClicked: block.model.pickFolder()
            }
        }
    }

    SectionTitle { text: Texts.fsAccessSection }
    TextField {
        objectName: "fsUsernameField"
        Layout.fillWidth: true
        placeholderText: Texts.fsLogin
        text: block.model.usernameField
        onTextEdited: block.model.usernameField = text
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingXs
        TextField {
            objectName: "fsPasswordField"
            Layout.fillWidth: true
            placeholderText: Texts.wcPassword
            echoMode: block.model.passwordHidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            text: block.model.passwordField
            onTextEdited: block.model.passwordField = text
        }
        ToolButton {
            objectName: "fsGeneratePassword"
            ToolTip.visible: hovered
            ToolTip.text: Texts.fsGeneratePassword
            Accessible.name: Texts.fsGeneratePassword
            onClicked: block.model.generatePassword()
            contentItem: Icon { name: "key"; color: Theme.foreground; implicitWidth: 20; implicitHeight: 20 }
        }
        ToolButton {
            objectName: "fsShowPassword"
            ToolTip.visible: hovered
            ToolTip.text: Texts.wcPassword
            Accessible.name: Texts.wcPassword
            onClicked: block.model.passwordHidden = !block.model.passwordHidden
            contentItem: Icon {
                name: block.model.passwordHidden ? "eye" : "eyeOff"
                color: Theme.foreground
                implicitWidth: 20
                implicitHeight: 20
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingM
        TextField {
            objectName: "fsPortField"
            Layout.preferredWidth: 120
            placeholderText: Texts.serversFieldPort
            inputMethodHints: Qt.ImhDigitsOnly
            text: block.model.portField
            onTextEdited: block.model.portField = text
        }
        Button {
            objectName: "fsSaveCreds"
            text: Texts.premiumSave
            highlighted: true
            onClicked: block.model.saveCredentials()
        }
        Item { Layout.fillWidth: true }
    }

    SectionTitle {
        visible: block.model.running
        text: Texts.fsConnection
    }
    Card {
        objectName: "fsNoNetworkAddress"
        visible: block.model.running && block.model.lanUrls.length === 0
        Label {
            width: parent.width
            text: Texts.fsNoNetworkAddress
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
    ConnectionCard {
        objectName: "fsLanCard"
        Layout.fillWidth: true
        visible: block.model.running && block.model.lanUrls.length === 1
        model: block.model
        address: block.model.lanUrls.length > 0 ? block.model.lanUrls[0] : ""
        username: block.model.username
        password: block.model.password
    }
    ColumnLayout {
        id: lanTile
        objectName: "fsLanTile"
        Layout.fillWidth: true
        visible: block.model.running && block.model.lanUrls.length > 1
        spacing: Theme.spacingXs
        property bool expanded: false
        RowLayout {
            Layout.fillWidth: true
            ConnectionCard {
                Layout.fillWidth: true
                model: block.model
                address: block.model.lanUrls.length > 0 ? block.model.lanUrls[0] : ""
                username: block.model.username
                password: block.model.password
            }
            ToolButton {
                objectName: "fsLanMore"
                onClicked: lanTile.expanded = !lanTile.expanded
                contentItem: Icon {
                    name: lanTile.expanded ? "chevronDown" : "chevronRight"
                    color: Theme.foreground
                    implicitWidth: 20
                    implicitHeight: 20
                }
            }
        }
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        Repeater {
            model: lanTile.expanded ? block.model.otherLanUrls : []
            ConnectionCard {
                required property string modelData
                Layout.fillWidth: true
                model: block.model
                address: modelData
                username: block.model.username
                password: block.model.password
            }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        objectName: "fsRelayUnreachableBanner"
        Layout.fillWidth: true
        visible: block.model.running && block.model.remoteEnabled && block.model.relayUnreachableHost.length > 0
        implicitHeight: banner.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusL
        color: Theme.errorContainer
        ColumnLayout {
            id: banner
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingXs
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                CardIcon { name: "warning"; color: Theme.errorContainerText }
                Label {
                    Layout.fillWidth: true
                    text: Texts.fsRelayUnreachableTitle
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    color: Theme.errorContainerText
                }
            }
            Label {
                Layout.fillWidth: true
                text: Texts.fsRelayUnreachableBody(block.model.relayUnreachableHost)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.errorContainerText
            }
            Button {
                objectName: "fsRelayUnreachableAction"
                Layout.alignment: Qt.AlignRight
                text: Texts.fsRelayUnreachableAction
                flat: true
                onClicked: block.model.openRelayPicker()
            }
        }
    }

    SectionTitle {
        visible: block.model.running && block.model.remoteUrl.length > 0
        text: Texts.fsFromAnywhere
    }
    ConnectionCard {
        objectName: "fsRemoteCard"
        Layout.fillWidth: true
        visible: block.model.running && block.model.remoteUrl.length > 0
        model: block.model
        address: block.model.remoteUrl
        username: block.model.username
        password: block.model.password
    }
    ItemDelegate {
        objectName: "fsRelayRow"
        Layout.fillWidth: true
        visible: block.model.running && block.model.remoteUrl.length > 0
        onClicked: block.model.openRelayPicker()
        contentItem: RowLayout {
            spacing: Theme.spacingL
            CardIcon { name: "server"; color: Theme.outline }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { Layout.fillWidth: true; text: Texts.fsServerButton; textFormat: Text.PlainText }
                Label {
                    objectName: "fsRelayHost"
                    Layout.fillWidth: true
                    text: block.model.relayHost
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
            }
            Icon { name: "chevronRight"; color: Theme.outline; implicitWidth: 20; implicitHeight: 20 }
        }
    }

    RelayPickerSheet {
        model: block.model.relayPicker as RelayPickerModel
    }
}
