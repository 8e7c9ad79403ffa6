// The folder browser's access panel (at most 420 wide): open or close
// access, change the password and how it works (the kit's HowItWorksDialog,
// as settings shows it), the internet switch, while
// online the sync switch with its line, the trash tile, the error, and the
// addresses (copy carries the credentials).
//   RemoteFolderAccessBlock { model: remoteAccessModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

ColumnLayout {
    id: block
    objectName: "remoteFolderAccessBlock"

    required property RemoteAccessBlockModel model

    implicitWidth: 420
    spacing: Theme.spacingS
    Material.accent: Theme.primary

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component AccessLink: ColumnLayout {
        id: link
        property string address
        property string label
        Layout.fillWidth: true
        spacing: 0
        Label {
            text: link.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.primaryText
        }
        TextEdit {
            Layout.fillWidth: true
            text: link.address
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.captionSmall
            color: Theme.foreground
            selectionColor: Theme.primary
        }
        Flow {
            Layout.fillWidth: true
            Button {
                objectName: "accessCopy"
                flat: true
                text: Texts.fsCopyAddress
                onClicked: block.model.copyAddress(link.address)
            }
            Button {
                objectName: "accessShare"
                flat: true
                text: Texts.fsShareAccess
                onClicked: block.model.shareAddress(link.address)
            }
            Button {
                objectName: "accessQr"
                flat: true
                text: Texts.fsScanQr
                onClicked: block.model.showQr(link.address, link.label)
            }
        }
    }
    // qmllint enable unqualified

    Button {
        objectName: "openAccessButton"
        Layout.fillWidth: true
        visible: !block.model.running
        highlighted: true
        text: Texts.homeFolderOpen
        onClicked: block.model.openAccess()
    }
    RowLayout {
        Layout.fillWidth: true
        visible: block.model.running
        spacing: Theme.spacingXs
        Button {
            objectName: "closeAccessButton"
            Layout.fillWidth: true
            flat: true
            text: Texts.homeFolderClose
            onClicked: block.model.closeAccess()
        }
        ToolButton {
            objectName: "changePasswordButton"
            ToolTip.visible: hovered
            ToolTip.text: Texts.fsChangePassword
            Accessible.name: Texts.fsChangePassword
            onClicked: block.model.changePassword()
            contentItem: Icon { name: "key"; color: Theme.foreground; implicitWidth: 20; implicitHeight: 20 }
        }
        ToolButton {
            objectName: "howItWorksButton"
            ToolTip.visible: hovered
            ToolTip.text: Texts.helpTitle
            Accessible.name: Texts.helpTitle
            onClicked: howItWorks.open()
            contentItem: Icon { name: "info"; color: Theme.foreground; implicitWidth: 20; implicitHeight: 20 }
        }
    }

    HowItWorksDialog { id: howItWorks }

    SwitchRow {
        objectName: "internetSwitch"
        Layout.fillWidth: true
        dense: true
        enabled: block.model.running
        title: Texts.homeFolderInternet
        switchedOn: block.model.remoteEnabled
        onToggled: value => block.model.setRemote(value)
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: block.model.running && block.model.remoteEnabled
        spacing: Theme.spacingXs
        SwitchRow {
            objectName: "syncSwitch"
            Layout.fillWidth: true
            dense: true
            title: Texts.homeFolderSync
            switchedOn: block.model.syncEnabled
            onToggled: value => block.model.setSync(value)
        }
        Label {
            objectName: "syncLine"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            text: block.model.syncText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: block.model.syncMaxLines
            elide: Text.ElideRight
            font.pixelSize: Theme.captionSmall
            color: block.model.syncIsError ? Theme.error : Theme.foregroundMuted
        }
        ProgressBar {
            objectName: "syncBar"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            visible: block.model.syncBusy
            indeterminate: block.model.syncProgress < 0
            value: Math.max(0, block.model.syncProgress)
        }
        RowLayout {
            Layout.leftMargin: Theme.spacingL
            visible: block.model.syncErrorActions
            spacing: Theme.spacingS
            Button {
                objectName: "syncErrorsButton"
                flat: true
                text: Texts.fsSyncErrorsButton(block.model.syncErrors.length)
                Material.foreground: Theme.error
                onClicked: block.model.showSyncErrors()
            }
            Button {
                objectName: "rescanAllButton"
                flat: true
                text: Texts.fsRescanAll
                onClicked: block.model.rescanAll()
            }
        }
    }

    TrashTile {
        Layout.fillWidth: true
        visible: block.model.running
        model: block.model
    }

    Label {
        Layout.fillWidth: true
        visible: block.model.error.length > 0
        text: block.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.error
    }

    // Qt 6.4's qmllint does not see this file's ids inside a delegate.
    // qmllint disable unqualified
    Repeater {
        model: block.model.running ? block.model.lanUrls : []
        AccessLink {
            required property string modelData
            address: modelData
            label: Texts.fsConnection
        }
    }
    // qmllint enable unqualified
    AccessLink {
        visible: block.model.running && block.model.remoteUrl.length > 0
        address: block.model.remoteUrl
        label: Texts.fsFromAnywhere
    }
    Label {
        Layout.fillWidth: true
        visible: block.model.running && block.model.lanUrls.length === 0 && block.model.remoteUrl.length === 0
        text: Texts.fsNoNetworkAddress
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
    }
}
