// One address of the file server with its credentials: the plain address
// (selectable, monospace), "Copy address" (the plain address), "Share
// access" and the QR (both carry the credentials inside the address), then
// the credentials line with "Copy password".
//   ConnectionCard { address: url; username: vm.username; password: vm.password; model: vm }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

Pane {
    id: card

    required property FileServerContentModel model
    property string address
    property string username
    property string password

    Material.elevation: 1
    padding: Theme.spacingM

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingXs

        TextEdit {
            objectName: "connectionAddress"
            Layout.fillWidth: true
            text: card.address
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.captionSmall
            color: card.Material.foreground
            selectionColor: card.Material.accent
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Button {
                objectName: "copyAddressButton"
                flat: true
                text: Texts.fsCopyAddress
                onClicked: card.model.copyText(card.address)
            }
            Button {
                objectName: "shareAccessButton"
                flat: true
                text: Texts.fsShareAccess
                onClicked: card.model.shareAddress(card.address)
            }
            Button {
                objectName: "scanQrButton"
                flat: true
                text: Texts.fsScanQr
                onClicked: card.model.showQr(card.address)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Label {
                objectName: "credsLine"
                Layout.fillWidth: true
                text: Texts.fsCredsLine(card.username, card.password)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }
            Button {
                objectName: "copyPasswordButton"
                flat: true
                text: Texts.fsCopyPassword
                onClicked: card.model.copyText(card.password)
            }
        }
    }
}
