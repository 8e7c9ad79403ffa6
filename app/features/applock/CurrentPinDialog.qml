// The current-PIN question of the lock settings (turning the lock off,
// changing the PIN): one hidden field; Enter or the confirming button
// answers the trimmed text (possibly empty: the lock's check refuses it)
// through `answered(text)`. Cancel, Escape or a press outside close it
// without an answer. Opened through askDialog (pin_dialogs.h).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "currentPinDialog"

    property string confirmText

    function submit() {
        answered(field.text.trim())
        close()
    }

    preferredWidth: 400

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: field.activeFocus ? root.Material.accent : root.Material.hintTextColor
            text: Texts.privPinCurrent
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
            text: Texts.commonCancel
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.close()
        }
        Button {
            objectName: "confirm"
            highlighted: true
            text: root.confirmText
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.submit()
        }
    }

    onOpened: field.forceActiveFocus()
    onClosed: field.clear()
}
