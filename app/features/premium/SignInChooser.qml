// The sign-in chooser: an explanation, then "Sign in with login" (answers
// "login") and "Enter code" (answers "code"). Dismissing it answers nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "signInChooser"

    // Whether a code from the companion messenger can be entered here.
    property bool codeOffered: false

    preferredWidth: 400
    title: Texts.premiumLinkQuilchatTitle

    component Choice: ItemDelegate {
        id: choice
        property string glyph
        property string sub
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            Label {
                text: choice.glyph
                font.pixelSize: Theme.title
                color: choice.Material.accent
                opacity: choice.enabled ? 1 : 0.4
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: choice.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    opacity: choice.enabled ? 1 : 0.4
                }
                Label {
                    Layout.fillWidth: true
                    text: choice.sub
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: choice.Material.secondaryTextColor
                    opacity: choice.enabled ? 1 : 0.4
                }
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            objectName: "chooserBody"
            Layout.fillWidth: true
            text: Texts.premiumLinkQuilchatBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
            color: root.Material.secondaryTextColor
        }
        Choice {
            id: byLogin
            objectName: "chooseLogin"
            glyph: "\u2192"
            text: Texts.premiumLoginByLogin
            sub: Texts.premiumLoginByLoginSub
            onClicked: root.answer("login")
        }
        Choice {
            objectName: "chooseCode"
            glyph: "#"
            text: Texts.premiumEnterCode
            sub: Texts.premiumEnterCodeSub
            enabled: root.codeOffered
            onClicked: root.answer("code")
        }
    }

    onOpened: byLogin.forceActiveFocus()
}
