// A modal question with a cancel and a confirming button (the confirming one
// takes the initial focus). A button answers through `answered(value)`
// (`confirmValue`, `cancelValue`); closing it any other way (Escape, a press
// outside) answers nothing. The texts are shown as plain text. Built on
// DialogBase (centring, modality, the whole-window dim, the theme).
//
// Awaited from C++ (app/ui/awaited_dialog.h), never with a nested loop:
//   std::optional<QVariant> answer = co_await askDialog(view, kitComponentUrl("ModalDialog"),
//       {{"title", Texts.homeVpnHandoffTitle()}, {"text", message},
//        {"cancelText", Texts.commonCancel()}, {"confirmText", Texts.homeVpnHandoffConfirm()}});
//   if (answer && answer->toBool()) ...
// In QML:
//   ModalDialog { id: ask; title: "Delete?"; cancelText: Texts.commonCancel; confirmText: "Delete"
//                 onAnswered: value => { if (value) model.remove() } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

DialogBase {
    id: root
    objectName: "modalDialog"

    property string text
    property string cancelText
    property string confirmText
    property var confirmValue: true
    property var cancelValue: false
    // A confirmation that destroys something: the confirming button in the
    // error colour, so it does not look like Cancel.
    property bool destructive: false

    contentItem: Label {
        objectName: "dialogText"
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // Buttons with an action role: the answer comes from their own handlers,
    // not from the dialog's accept and reject.
    footer: DialogButtonBox {
        objectName: "dialogButtons"
        Button {
            objectName: "cancel"
            visible: root.cancelText.length > 0
            text: root.cancelText
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(root.cancelValue)
        }
        Button {
            id: confirmButton
            objectName: "confirm"
            text: root.confirmText
            flat: true
            Material.foreground: root.destructive ? Theme.error : Theme.primaryText
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(root.confirmValue)
        }
    }

    onOpened: confirmButton.forceActiveFocus()
}
