// The QR scan page (QrScanScreen): scanning is not available on this
// system, so it only says so; leaving it with Back gives no scanned text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Page {
    id: page
    objectName: "qrScanPage"


    background: null

    header: ServerAppBar {
        title: Texts.serversQrTitle
        onBack: Navigator.pop()
    }

    Label {
        objectName: "qrUnsupported"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.serversQrUnsupported
        textFormat: Text.PlainText
    }
}
