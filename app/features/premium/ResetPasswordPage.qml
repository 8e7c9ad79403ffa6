// The password-reset screen ("/reset-password") over its
// ResetPasswordViewModel (`viewModel`): step 1 sends a reset message to the
// account's e-mail; step 2 sets a new password with the code from it (a
// reset link fills the code in). The info and error lines, then the note.
// Fields and buttons are disabled while a request runs. Once the password
// is changed it says so and goes back to the screen below, if any.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Premium

Page {
    id: page
    objectName: "resetPasswordPage"
    // Transparent: the application's background shows through, as on
    // every other page.
    background: null

    required property ResetPasswordViewModel viewModel
    readonly property var vm: viewModel
    readonly property bool busy: vm ? vm.busy : false

    // The window's snack bar when the page sits in the shell, so the
    // message outlives the page; else the page's own.
    function showSnackBar(message: string) {
        if (!WindowSnackBar.show(message))
            snackBar.show(message)
    }

    Component.onCompleted: {
        sendButton.forceActiveFocus()
        viewModel.attach(page)
    }

    Connections {
        target: page.vm
        function onPasswordReset() {
            page.showSnackBar(Texts.familyPasswordChanged)
            Navigator.pop()
        }
    }

    header: AppBar {
        title: Texts.familyResetTitle
        titleObjectName: "resetTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component FieldLabel: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: page.Material.accent
    }
    // qmllint enable unqualified
    component Step: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: Math.max(16, (flick.width - width) / 2)
            y: 16
            width: Math.min(flick.width - 2 * Theme.spacingL, Theme.formWidth)
            spacing: 8

            Step { objectName: "resetStep1"; text: Texts.familyResetStep1 }
            FieldLabel { text: Texts.familyAccountEmail }
            TextField {
                objectName: "resetEmailField"
                Layout.fillWidth: true
                placeholderText: Texts.familyAccountEmail
                enabled: !page.busy
                text: page.vm ? page.vm.email : ""
                onTextEdited: if (page.vm) page.vm.email = text
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }
            Button {
                id: sendButton
                objectName: "resetSend"
                text: "\u2709  " + Texts.familySendEmail
                enabled: !page.busy
                focus: true
                onClicked: page.vm.sendLink()
            }
            MenuSeparator { Layout.fillWidth: true }
            Step { objectName: "resetStep2"; text: Texts.familyResetStep2 }
            FieldLabel { text: Texts.familyCodeFromEmail }
            TextField {
                objectName: "resetCodeField"
                Layout.fillWidth: true
                placeholderText: Texts.familyCodeFromEmail
                enabled: !page.busy
                text: page.vm ? page.vm.code : ""
                onTextEdited: if (page.vm) page.vm.code = text
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            }
            FieldLabel { text: Texts.familyNewPassword }
            TextField {
                objectName: "resetPasswordField"
                Layout.fillWidth: true
                placeholderText: Texts.familyNewPassword
                enabled: !page.busy
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                text: page.vm ? page.vm.password : ""
                onTextEdited: if (page.vm) page.vm.password = text
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onAccepted: page.vm.reset()
            }
            Button {
                objectName: "resetChange"
                text: Texts.familyChangePassword
                highlighted: true
                enabled: !page.busy
                onClicked: page.vm.reset()
            }
            Label {
                objectName: "resetInfo"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.vm ? page.vm.infoText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "resetError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.vm ? page.vm.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Material.color(Material.Red)
            }
            Label {
                objectName: "resetNote"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: Texts.familyResetNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: page.Material.secondaryTextColor
            }
        }
    }

    SnackBar { id: snackBar; objectName: "resetSnackBar" }

    onVisibleChanged: if (visible) sendButton.forceActiveFocus()
}
