// The login dialog over a LoginForm (`form`): the login and the password,
// "Scan code", and the form's own error line. "Sign in" submits (so does
// Enter in the password field); the dialog closes once the form accepts a
// pair and answers true. "Cancel", Escape or a press outside answer
// nothing. Arrow keys move between the fields. `tv` is accepted for the
// television variant, which this desktop build shows like the normal one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "loginDialog"

    property var form: null
    property bool tv: false

    preferredWidth: 420
    title: Texts.premiumLoginAsOtherTitle

    Connections {
        target: root.form
        function onAccepted() { root.answer(true) }
        function onPasswordFocusRequested() { password.forceActiveFocus() }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component FieldLabel: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: root.Material.accent
    }
    // qmllint enable unqualified

    contentItem: ColumnLayout {
        spacing: 4
        FieldLabel { text: Texts.premiumEmailOrLogin }
        TextField {
            id: login
            objectName: "loginField"
            Layout.fillWidth: true
            placeholderText: Texts.premiumEmailOrLogin
            text: root.form ? root.form.login : ""
            onTextEdited: if (root.form) root.form.login = text
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            KeyNavigation.down: password
            onAccepted: password.forceActiveFocus()
        }
        Label {
            objectName: "loginHelper"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: Texts.premiumLoginHelper
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: root.Material.secondaryTextColor
        }
        FieldLabel { text: Texts.wcPassword }
        TextField {
            id: password
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: Texts.wcPassword
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            text: root.form ? root.form.password : ""
            onTextEdited: if (root.form) root.form.password = text
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            KeyNavigation.up: login
            onAccepted: if (root.form) root.form.submit()
        }
        Button {
            objectName: "scanCodeButton"
            Layout.alignment: Qt.AlignLeft
            flat: true
            text: "\u25A3  " + Texts.premiumScanCode
            font.capitalization: Font.MixedCase
            enabled: root.form ? !root.form.scanning : false
            onClicked: root.form.scan()
        }
        Label {
            objectName: "loginError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.form ? root.form.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Material.color(Material.Red)
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "loginCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(false)
        }
        Button {
            objectName: "loginSubmit"
            text: Texts.premiumLogin
            highlighted: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.form.submit()
        }
    }

    onOpened: login.forceActiveFocus()
}
