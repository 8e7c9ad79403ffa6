// The manual-add dialog of an own VLESS server: one field per parameter in
// a scrolling column, the required ones checked by Save, which answers the
// share link built from them (MyServerManualForm). Cancel, Escape and a
// press outside answer nothing.
//   askDialog(page, "qrc:/Quillon/MyServer/MyServerManualDialog.qml", {})
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

DialogBase {
    id: root
    objectName: "myServerManualDialog"

    title: Texts.myServerManualTitle
    preferredWidth: 440

    MyServerManualForm {
        id: form
    }

    // A field under its label; a hint line, where it has one, below it.
    component Field: TextField {
        Layout.fillWidth: true
        selectByMouse: true
    }
    component HintLine: Label {
        Layout.fillWidth: true
        Layout.bottomMargin: Theme.spacingM
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }
    component FieldLabel: Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingS
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }

    contentItem: ScrollView {
        id: scroll
        objectName: "myServerManualScroll"
        clip: true
        contentWidth: availableWidth
        implicitHeight: Math.min(fields.implicitHeight, (root.parent ? root.parent.height : 640) - 220)

        ColumnLayout {
            id: fields
            width: scroll.availableWidth
            spacing: 2

            FieldLabel { text: Texts.myServerFieldAddress }
            Field {
                id: host
                objectName: "manualHost"
                focus: true
            }
            HintLine { text: Texts.myServerFieldAddressHint }
            FieldLabel { text: Texts.serversFieldPort }
            Field {
                id: port
                objectName: "manualPort"
                text: "443"
                inputMethodHints: Qt.ImhDigitsOnly
            }
            FieldLabel { text: Texts.myServerFieldUuid }
            Field {
                id: uuid
                objectName: "manualUuid"
            }
            HintLine { text: Texts.myServerFieldUuidHint }
            FieldLabel { text: Texts.myServerFieldPbk }
            Field {
                id: publicKey
                objectName: "manualPublicKey"
            }
            FieldLabel { text: Texts.myServerFieldSid }
            Field {
                id: shortId
                objectName: "manualShortId"
            }
            FieldLabel { text: Texts.myServerDecoy }
            Field {
                id: sni
                objectName: "manualSni"
                text: form.defaultDecoy
            }
            FieldLabel { text: Texts.myServerLanSubnet }
            Field {
                id: lan
                objectName: "manualLanSubnet"
            }
            HintLine { text: Texts.myServerLanSubnetHint }
            Label {
                objectName: "manualRequired"
                visible: form.showRequired
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingS
                text: Texts.myServerFieldRequired
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            Label {
                objectName: "manualLanNotPrivate"
                visible: form.showLanNotPrivate
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingS
                text: Texts.myServerLanNotPrivate
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "manualCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.close()
        }
        Button {
            objectName: "manualSave"
            text: Texts.premiumSave
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: {
                const link = form.submit(host.text, port.text, uuid.text, publicKey.text, shortId.text, sni.text, lan.text)
                if (link.length > 0)
                    root.answer(link)
            }
        }
    }

    onOpened: host.forceActiveFocus()
}
