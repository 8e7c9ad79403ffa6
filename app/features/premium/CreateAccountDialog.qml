// The create-account dialog over a CreateAccountForm (`form`): the login
// (the service's suggestion, may be left empty) and the password with its
// hint and the form's error line. "Create" submits (so does Enter in the
// password field); the dialog closes once the form accepts a pair and
// answers true. "Cancel", Escape or a press outside answer nothing. Arrow
// keys and Enter in the login move between the fields. `tv` is accepted for
// the television variant, which this desktop build shows like the normal
// one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "createAccountDialog"

    property var form: null
    property bool tv: false

    preferredWidth: 420
    title: Texts.premiumCreateAccount

    Connections {
        target: root.form
        function onAccepted() { root.answer(true) }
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
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Helper: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pixelSize: Theme.caption
        color: root.Material.secondaryTextColor
    }
    // qmllint enable unqualified

    contentItem: ColumnLayout {
        spacing: 4
        FieldLabel { text: Texts.premiumLoginField }
        TextField {
            id: login
            objectName: "createLoginField"
            Layout.fillWidth: true
            placeholderText: Texts.premiumLoginField
            text: root.form ? root.form.login : ""
            onTextEdited: if (root.form) root.form.login = text
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            KeyNavigation.down: password
            onAccepted: password.forceActiveFocus()
        }
        Helper {
            objectName: "createLoginHelper"
            Layout.bottomMargin: 8
            text: Texts.premiumLoginAutoHelper
        }
        FieldLabel { text: Texts.premiumPasswordMin8 }
        TextField {
            id: password
            objectName: "createPasswordField"
            Layout.fillWidth: true
            placeholderText: Texts.premiumPasswordMin8
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            text: root.form ? root.form.password : ""
            onTextEdited: if (root.form) root.form.password = text
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            KeyNavigation.up: login
            onAccepted: if (root.form) root.form.submit()
        }
        Helper {
            objectName: "createPasswordHelper"
            text: Texts.premiumPasswordHelper
        }
        Label {
            objectName: "createError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.form ? root.form.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            font.pixelSize: Theme.caption
            color: Material.color(Material.Red)
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "createCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(false)
        }
        Button {
            objectName: "createSubmit"
            text: Texts.wcCreate
            highlighted: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.form.submit()
        }
    }

    onOpened: login.forceActiveFocus()
}
