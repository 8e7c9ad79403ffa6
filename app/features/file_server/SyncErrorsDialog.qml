// "What was not transferred": every failed file of the last sync, in
// order, as selectable small text; its one button closes it.
//   askDialog(page, QUrl("qrc:/Quillon/FileServer/SyncErrorsDialog.qml"), {{"errors", list}})
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

DialogBase {
    id: dialog
    objectName: "syncErrorsDialog"

    property var errors: []

    preferredWidth: 420 + 48
    title: Texts.fsSyncErrorsTitle

    footer: DialogButtonBox {
        Button {
            objectName: "syncErrorsClose"
            text: Texts.commonClose
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
    }

    contentItem: ListView {
        implicitWidth: 420
        implicitHeight: Math.min(contentHeight, 360)
        clip: true
        model: dialog.errors
        delegate: TextEdit {
            required property string modelData
            width: 420
            text: modelData
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: Theme.caption
            color: Theme.foreground
            selectionColor: Theme.primary
        }
    }
}
