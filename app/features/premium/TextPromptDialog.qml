// One text field under a title, empty and focused; "OK" answers its text
// trimmed, "Cancel" (or Escape, or a press outside) nothing. Enter in the
// field does nothing by itself. `email` makes it an e-mail field.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Dialog {
    id: root
    objectName: "textPromptDialog"

    property bool email: false

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: TextField {
        id: field
        objectName: "promptField"
        inputMethodHints: root.email ? (Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase) : Qt.ImhNone
    }

    footer: DialogButtonBox {
        Button {
            objectName: "promptCancel"
            text: texts.commonCancel
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.answer(undefined)
        }
        Button {
            objectName: "promptOk"
            text: texts.commonOk
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.answer(field.text.trim())
        }
    }

    onOpened: field.forceActiveFocus()
}
