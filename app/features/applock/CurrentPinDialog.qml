// The current-PIN question of the lock settings (turning the lock off,
// changing the PIN): one hidden field; Enter or the confirming button
// answers the trimmed text (possibly empty: the lock's check refuses it)
// through `answered(text)`. Cancel, Escape or a press outside close it
// without an answer. Opened through askDialog (pin_dialogs.h).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Dialog {
    id: root
    objectName: "currentPinDialog"

    property string confirmText
    signal answered(var value)

    function submit() {
        answered(field.text.trim())
        close()
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: field.activeFocus ? root.Material.accent : root.Material.hintTextColor
            text: texts.privPinCurrent
        }
        TextField {
            id: field
            objectName: "currentPinField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: root.submit()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancel"
            flat: true
            text: texts.commonCancel
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.close()
        }
        Button {
            objectName: "confirm"
            highlighted: true
            text: root.confirmText
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.submit()
        }
    }

    onOpened: field.forceActiveFocus()
    onClosed: field.clear()
}
