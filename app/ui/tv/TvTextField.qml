// A read-only field for a remote control: a card with a keyboard symbol,
// the label and the value (dots when secret, "tap OK to enter" when empty).
// Activating it (OK, Enter, Space or a click) opens the on-screen keyboard
// with the value; a text that comes back, also an empty one, goes to
// `edited`; Cancel changes nothing. The field keeps no text of its own: the
// caller passes the new value back in.
//   TvTextField { label: Texts.premiumLoginField; value: vm.login; onEdited: t => vm.login = t }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

ItemDelegate {
    id: root
    objectName: "tvTextField"

    property string label
    property string value
    property bool secret: false
    property bool autofocus: false

    signal edited(string value)

    function openKeyboard() {
        const page = keyboardPage.createObject(root) as TvKeyboard
        page.open()
    }

    implicitWidth: 320
    padding: 12
    onClicked: openKeyboard()
    Keys.onReturnPressed: openKeyboard()
    Keys.onEnterPressed: openKeyboard()
    Component.onCompleted: if (autofocus) forceActiveFocus(Qt.OtherFocusReason)

    background: Rectangle {
        radius: 12
        color: root.Material.dialogColor
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? root.Material.accentColor : root.Material.dividerColor
    }

    contentItem: RowLayout {
        spacing: 14
        Label {
            text: "⌨"
            font.pixelSize: 24
            color: root.Material.secondaryTextColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: root.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                elide: Text.ElideRight
            }
            Label {
                objectName: "tvTextFieldValue"
                Layout.fillWidth: true
                text: root.value.length === 0 ? Texts.miscTapOkToType
                                              : (root.secret ? "•".repeat([...root.value].length) : root.value)
                textFormat: Text.PlainText
                color: root.value.length === 0 ? root.Material.hintTextColor : root.Material.foreground
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
            }
        }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    Component {
        id: keyboardPage
        TvKeyboard {
            label: root.label
            initialText: root.value
            secret: root.secret
            onAnswered: value => root.edited(value)
            onClosed: destroy()
        }
    }
    // qmllint enable unqualified
}
