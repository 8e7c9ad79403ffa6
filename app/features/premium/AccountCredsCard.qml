// The account's credentials: the login (with the sign-in QR code), the
// contact e-mail, the password kept on this device (only while there is no
// contact e-mail), each with a copy button, then the account's actions.
// The copy buttons stay enabled while busy; everything else is disabled.
// The values are shown as they stand and can be selected.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Pane {
    id: card
    property string login
    property string contactEmail
    property string storedPassword
    property bool accountHasPassword: false
    property bool busy: false
    // Whether an action is offered (the others show disabled).
    property var offers: function(action) { return true }
    readonly property bool hasContact: contactEmail.length > 0

    signal copyRequested(string value)
    signal showQrRequested()
    signal setEmailRequested()
    signal emailCredentialsRequested()
    signal addDeviceRequested()
    signal cabinetRequested()

    Material.elevation: 1
    padding: 16

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component RowLabel: Label {
        Layout.preferredWidth: 96
        Layout.alignment: Qt.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: card.Material.secondaryTextColor
    }
    // qmllint enable unqualified
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component RowValue: TextEdit {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        color: card.Material.foreground
        selectionColor: card.Material.accent
        font.pixelSize: Theme.body
    }
    // qmllint enable unqualified
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component RowNote: Label {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: card.Material.secondaryTextColor
    }
    // qmllint enable unqualified
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component CopyButton: Button {
        property string value
        flat: true
        text: Texts.premiumCopy
        ToolTip.text: Texts.premiumCopy
        ToolTip.visible: hovered
        onClicked: card.copyRequested(value)
    }
    // qmllint enable unqualified
    component ActionButton: Button {
        Layout.fillWidth: true
        flat: true
        font.capitalization: Font.MixedCase
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        Label {
            objectName: "credsTitle"
            text: Texts.premiumAccount
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSmall
            font.weight: Font.Medium
            Layout.bottomMargin: 4
        }

        RowLayout {
            objectName: "loginRow"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            RowLabel { text: Texts.premiumLoginField }
            RowValue { objectName: "loginValue"; text: card.login }
            ToolButton {
                objectName: "loginQrButton"
                // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
                enabled: !card.busy && card.offers("loginQr") // qmllint disable type
                ToolTip.text: Texts.premiumShowLoginQr
                ToolTip.visible: hovered
                contentItem: Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    QrGlyph {
                        anchors.centerIn: parent
                        color: card.Material.foreground
                        opacity: parent.parent.enabled ? 1 : 0.4
                    }
                }
                onClicked: card.showQrRequested()
            }
            CopyButton { objectName: "copyLogin"; value: card.login }
        }

        RowLayout {
            objectName: "emailRow"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            RowLabel { text: Texts.premiumEmailRowLabel }
            RowValue { objectName: "emailValue"; visible: card.hasContact; text: card.contactEmail }
            RowNote { objectName: "emailNotSet"; visible: !card.hasContact; text: Texts.premiumEmailNotSet }
            CopyButton { objectName: "copyEmail"; visible: card.hasContact; value: card.contactEmail }
        }

        RowLayout {
            objectName: "passwordRow"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            visible: !card.hasContact
            RowLabel { text: Texts.wcPassword }
            RowValue {
                objectName: "passwordValue"
                visible: card.storedPassword.length > 0
                text: card.storedPassword
            }
            RowNote {
                objectName: "passwordNote"
                visible: card.storedPassword.length === 0
                text: card.accountHasPassword ? Texts.premiumPasswordSetOtherDevice : Texts.premiumPasswordNotSet
            }
            CopyButton {
                objectName: "copyPassword"
                visible: card.storedPassword.length > 0
                value: card.storedPassword
            }
        }

        MenuSeparator { Layout.fillWidth: true }

        ActionButton {
            objectName: "addDeviceQrButton"
            text: Texts.premiumAddDeviceQr
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !card.busy && card.offers("addDeviceQr") // qmllint disable type
            onClicked: card.addDeviceRequested()
        }
        ActionButton {
            objectName: "setEmailButton"
            text: card.hasContact ? Texts.premiumChangeEmail : Texts.premiumSetEmailAction
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !card.busy && card.offers("setEmail") // qmllint disable type
            onClicked: card.setEmailRequested()
        }
        ActionButton {
            objectName: "emailCredsButton"
            text: Texts.premiumEmailCredsAction
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !card.busy && card.offers("emailCredentials") // qmllint disable type
            onClicked: card.emailCredentialsRequested()
        }
        ActionButton {
            objectName: "openCabinetButton"
            text: Texts.premiumOpenCabinet
            // `offers` is a function the page hands in; Qt 6.4's qmllint cannot tell.
            enabled: !card.busy && card.offers("openCabinet") // qmllint disable type
            onClicked: card.cabinetRequested()
        }
    }
}
