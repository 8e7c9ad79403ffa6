// The application's one dialog that shows a text as a QR code: the title,
// a centred hint, then the code (220 px, black on white, in a white box)
// and one button, "Done", focused at once. It has no result; awaited from
// C++ with showQrDialog (app/ui/kit/awaited_dialog.h):
//   co_await showQrDialog(pageItem, link, Texts.premiumScanQrHint(), Texts.premiumLoginOnOtherDevice());
// The texts are shown as plain text. Built on DialogBase.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

DialogBase {
    id: root
    objectName: "qrDialog"

    property string payload
    property string hint

    preferredWidth: 340

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            objectName: "qrHint"
            Layout.fillWidth: true
            visible: root.hint.length > 0
            text: root.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.bodySmall
            color: Theme.foregroundMuted
        }
        Rectangle {
            objectName: "qrBox"
            Layout.alignment: Qt.AlignHCenter
            // A quiet zone of white around the code, which scanners need.
            implicitWidth: code.width + 32
            implicitHeight: code.height + 32
            color: Theme.qrBackground
            radius: Theme.radiusM
            QrCode {
                id: code
                objectName: "qrCode"
                anchors.centerIn: parent
                width: 220
                height: 220
                text: root.payload
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            id: doneButton
            objectName: "qrDone"
            text: Texts.familyDone
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(true)
        }
    }

    onOpened: doneButton.forceActiveFocus()
}
