// The QR scanner as a full page. This system has no camera, so it only
// says that scanning is not available; closing it (Back, Escape) answers
// nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Popup {
    id: root
    objectName: "qrScanPage"

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle { color: Theme.surface }

    contentItem: ColumnLayout {
        spacing: 0
        AppBar {
            id: appBar
            Layout.fillWidth: true
            title: Texts.serversQrTitle
            titleObjectName: "qrScanTitle"
            backObjectName: "qrScanBack"
            canGoBack: true
            reserveAccountButton: false
            onBack: root.close()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "qrScanNotice"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                text: Texts.serversQrUnsupported
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    onOpened: appBar.focusBack()
}
