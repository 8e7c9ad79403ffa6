// The QR scanner as a full page. This system has no camera, so it only
// says that scanning is not available; closing it (Back, Escape) answers
// nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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

    background: Rectangle { color: root.Material.background }

    contentItem: ColumnLayout {
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            Material.background: root.Material.background
            Material.elevation: 0
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    id: back
                    objectName: "qrScanBack"
                    text: "\u2190"
                    font.pixelSize: 20
                    onClicked: root.close()
                }
                Label {
                    objectName: "qrScanTitle"
                    Layout.fillWidth: true
                    text: texts.serversQrTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.Medium
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "qrScanNotice"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                text: texts.serversQrUnsupported
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    onOpened: back.forceActiveFocus()
}
