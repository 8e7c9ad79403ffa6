// The connection form: name, address (with a paste button), login and
// password (with a show/hide button), 12 units apart, scrolling when they
// do not fit. An address typed or pasted with the login and password inside
// it moves them into their fields (WebDavConnectionForm). Save answers the
// connection as a map (id, name, url, login, password) once a name and an
// address are there; Cancel, Escape and a press outside answer nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.WebDavClient

DialogBase {
    id: root
    objectName: "webDavConnectionDialog"

    // The connection to edit (the view-model's map), or null for a new one.
    property var connection: null

    title: Texts.wcEditTitle
    preferredWidth: 440

    WebDavConnectionForm {
        id: form
        objectName: "webDavForm"
    }

    Component.onCompleted: {
        if (root.connection)
            form.fill(root.connection.id, root.connection.name, root.connection.url, root.connection.login,
                      root.connection.password)
    }

    component FieldIcon: Icon {
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        Layout.alignment: Qt.AlignVCenter
        color: Theme.foregroundMuted
    }
    // A field's label above it, in line with the field's text.
    component Caption: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 22 + Theme.spacingS
        Layout.bottomMargin: -10
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }
    component EndButton: ToolButton {
        id: endButton
        property string iconName
        property string tip
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        contentItem: Icon {
            name: endButton.iconName
            color: Theme.foreground
        }
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.text: tip
        Accessible.name: tip
    }

    contentItem: ScrollView {
        id: scroll
        objectName: "webDavFormScroll"
        clip: true
        contentWidth: availableWidth
        implicitHeight: Math.min(fields.implicitHeight, (root.parent ? root.parent.height : 640) - 200)

        ColumnLayout {
            id: fields
            width: scroll.availableWidth
            spacing: 12

            Caption {
                objectName: "webDavNameLabel"
                text: Texts.wcName
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                FieldIcon { name: "label" }
                TextField {
                    id: nameField
                    objectName: "webDavName"
                    Layout.fillWidth: true
                                        selectByMouse: true
                    text: form.name
                    onTextEdited: form.name = text
                }
            }
            Caption {
                objectName: "webDavAddressLabel"
                text: Texts.wcAddress
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                FieldIcon { name: "link" }
                TextField {
                    id: addressField
                    objectName: "webDavAddress"
                    Layout.fillWidth: true
                    placeholderText: Texts.wcAddressHint
                    selectByMouse: true
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: form.address
                    onTextEdited: {
                        const before = text
                        form.address = text
                        // Credentials moved out: the cursor goes to the end.
                        if (form.address !== before)
                            cursorPosition = length
                    }
                }
                EndButton {
                    objectName: "webDavPaste"
                    iconName: "clipboard"
                    tip: Texts.wcPaste
                    onClicked: {
                        form.paste()
                        addressField.cursorPosition = addressField.length
                    }
                }
            }
            Caption {
                objectName: "webDavLoginLabel"
                text: Texts.wcLogin
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                FieldIcon { name: "person" }
                TextField {
                    objectName: "webDavLogin"
                    Layout.fillWidth: true
                                        selectByMouse: true
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: form.login
                    onTextEdited: form.login = text
                }
            }
            Caption {
                objectName: "webDavPasswordLabel"
                text: Texts.wcPassword
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                FieldIcon { name: "lock" }
                TextField {
                    objectName: "webDavPassword"
                    Layout.fillWidth: true
                                        selectByMouse: true
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                    echoMode: form.passwordHidden ? TextInput.Password : TextInput.Normal
                    text: form.password
                    onTextEdited: form.password = text
                }
                EndButton {
                    objectName: "webDavPasswordToggle"
                    iconName: form.passwordHidden ? "eye" : "eyeOff"
                    tip: ""
                    onClicked: form.passwordHidden = !form.passwordHidden
                }
            }
            Label {
                objectName: "webDavNeedNameAddr"
                visible: form.needNameAndAddress
                Layout.fillWidth: true
                text: Texts.wcNeedNameAddr
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
                color: Theme.error
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "webDavFormCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.close()
        }
        Button {
            objectName: "webDavFormSave"
            text: Texts.premiumSave
            flat: true
            highlighted: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: {
                if (form.submit())
                    root.answer(form.result())
            }
        }
    }

    onOpened: nameField.forceActiveFocus()
}
