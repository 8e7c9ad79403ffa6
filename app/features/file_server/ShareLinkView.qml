// One folder link: while its agent is connected, the address (selectable,
// monospace) with copy, share and QR, and its green label under it;
// otherwise "Connecting…" over the label, without actions. `actions` is the model whose
// copyAddress/shareAddress/showQr hand the link on.
//   ShareLinkView { link: vm.link; actions: vm }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

ColumnLayout {
    id: view
    objectName: "shareLinkView"

    // shareLinkEntry: connected, label, qrTitle, address, id.
    property var link: ({})
    required property ShareLinkActions actions

    readonly property bool connected: view.link.connected === true

    spacing: 0

    Label {
        objectName: "shareLinkConnecting"
        Layout.fillWidth: true
        visible: !view.connected
        text: Texts.homeStatusConnecting
        textFormat: Text.PlainText
        color: Theme.outline
    }
    TextEdit {
        objectName: "shareLinkAddress"
        Layout.fillWidth: true
        visible: view.connected
        text: view.link.address || ""
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        font.family: "monospace"
        font.pixelSize: Theme.caption
        color: Theme.foreground
        selectionColor: Theme.primary
    }
    // Shown while connecting too, so a list of links says which one waits.
    Label {
        objectName: "shareLinkLabel"
        Layout.fillWidth: true
        text: view.link.label || ""
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        font.pixelSize: Theme.captionSmall
        font.weight: Font.Medium
        color: Theme.primaryText
    }
    Flow {
        Layout.fillWidth: true
        visible: view.connected
        Button {
            objectName: "shareLinkCopy"
            flat: true
            text: Texts.fsCopyAddress
            onClicked: view.actions.copyAddress(view.link.address)
        }
        Button {
            objectName: "shareLinkShare"
            flat: true
            text: Texts.fsShareAccess
            onClicked: view.actions.shareAddress(view.link.address)
        }
        Button {
            objectName: "shareLinkQr"
            flat: true
            text: Texts.fsScanQr
            onClicked: view.actions.showQr(view.link.address, view.link.qrTitle)
        }
    }
    Item { implicitHeight: Theme.spacingS }
}
