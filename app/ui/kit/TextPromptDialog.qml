// One text field under a title, focused; "OK" (or `okText`) answers its
// text trimmed, "Cancel" (or Escape, or a press outside) nothing. Enter in
// the field answers too when `submitOnEnter`, else does nothing by itself.
// `email` makes it an e-mail field and `url` a web-address field; `label`
// names the field, `hint` stands in it while empty, `initialText` fills it,
// `maximumLength` (with a counter) caps it. The account screens and the
// capture tools' web-link prompt open it. `digitsOnly` lets only 0 to 9
// be typed (the number dialogs of the "My server" page).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "textPromptDialog"

    property bool email: false
    property bool url: false
    property string hint
    property string label
    property string initialText
    property int maximumLength: 0
    property string okText: Texts.commonOk
    property bool submitOnEnter: false
    property bool digitsOnly: false
    readonly property RegularExpressionValidator digits: RegularExpressionValidator { regularExpression: /[0-9]*/ }

    preferredWidth: 400

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            objectName: "promptLabel"
            Layout.fillWidth: true
            visible: root.label.length > 0
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: root.Material.accent
        }
        TextField {
            id: field
            objectName: "promptField"
            Layout.fillWidth: true
            text: root.initialText
            placeholderText: root.hint
            maximumLength: root.maximumLength > 0 ? root.maximumLength : 32767
            validator: root.digitsOnly ? root.digits : null
            inputMethodHints: root.digitsOnly ? Qt.ImhDigitsOnly
                                              : root.email ? (Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase)
                                              : root.url ? (Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase) : Qt.ImhNone
            onAccepted: if (root.submitOnEnter) root.answer(field.text.trim())
        }
        Label {
            objectName: "promptCounter"
            Layout.alignment: Qt.AlignRight
            visible: root.maximumLength > 0
            text: field.length + " / " + root.maximumLength
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: root.Material.secondaryTextColor
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "promptCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(undefined)
        }
        Button {
            objectName: "promptOk"
            text: root.okText
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(field.text.trim())
        }
    }

    onOpened: field.forceActiveFocus()
}
