// The password for the sign-in QR code: why one is needed, then a field
// shown in clear, focused, holding a fresh random password; the dice button
// draws another from `passwords` (PasswordSource). The user may type their
// own. "Set password" answers the field's text trimmed; "Login only",
// Escape or a press outside answer nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "qrPasswordDialog"

    property var passwords: null
    property string initialPassword

    preferredWidth: 420
    title: Texts.premiumQrNeedPasswordTitle

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "qrPasswordBody"
            Layout.fillWidth: true
            text: Texts.premiumQrNeedPasswordBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
            color: root.Material.secondaryTextColor
        }
        Label {
            text: Texts.wcPassword
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: root.Material.accent
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: field
                objectName: "qrPasswordField"
                Layout.fillWidth: true
                placeholderText: Texts.wcPassword
                text: root.initialPassword
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                font.family: "monospace"
            }
            ToolButton {
                objectName: "qrPasswordAnother"
                text: "\u2684"
                font.pixelSize: Theme.titleLarge
                ToolTip.text: Texts.premiumQrGeneratePassword
                ToolTip.visible: hovered
                onClicked: if (root.passwords) field.text = root.passwords.next()
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "qrPasswordLoginOnly"
            text: Texts.premiumQrOnlyLogin
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(undefined)
        }
        Button {
            objectName: "qrPasswordSet"
            text: Texts.premiumQrSetPassword
            highlighted: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(field.text.trim())
        }
    }

    onOpened: field.forceActiveFocus()
}
