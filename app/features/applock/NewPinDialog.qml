// The new-PIN question of the lock settings (the same for a first PIN and
// for a change): the PIN twice, hidden. Save answers the trimmed PIN
// through `answered(pin)` once both fields agree and are not empty;
// otherwise the dialog stays open with the error. Cancel, Escape or a press
// outside close it without an answer. Opened through askDialog
// (pin_dialogs.h).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "newPinDialog"

    property string error

    function submit() {
        const pin = first.text.trim()
        if (pin.length === 0) {
            error = Texts.privPinEmpty
            return
        }
        if (pin !== second.text.trim()) {
            error = Texts.privPinMismatch
            return
        }
        answered(pin)
        close()
    }

    preferredWidth: 400
    title: Texts.privPinChange

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: first.activeFocus ? root.Material.accent : root.Material.hintTextColor
            text: Texts.privPinNew
        }
        TextField {
            id: first
            objectName: "newPinFirst"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: second.forceActiveFocus()
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 8
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: second.activeFocus ? root.Material.accent : root.Material.hintTextColor
            text: Texts.privPinRepeat
        }
        TextField {
            id: second
            objectName: "newPinSecond"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: root.submit()
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 8
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
            text: Texts.privLockNote
        }
        Label {
            objectName: "newPinError"
            Layout.fillWidth: true
            visible: text.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: root.Material.color(Material.Red)
            text: root.error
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
            text: Texts.premiumSave
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.submit()
        }
    }

    onOpened: first.forceActiveFocus()
    // The typed PINs do not outlive the dialog.
    onClosed: {
        first.clear()
        second.clear()
    }
}
