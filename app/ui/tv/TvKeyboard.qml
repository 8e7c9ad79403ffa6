// The on-screen keyboard for a remote control: a full-window page with the
// label as its title, the text typed so far (dots when secret) and key rows
// of letters or symbols, a sticky shift, the layout key, space, backspace,
// Cancel and Done. The first key of the second row has the focus at first;
// the arrow keys move it to the nearest key. Done answers the text; Cancel,
// Escape or Back close it without an answer. No text input lies behind it,
// so a hardware keyboard types nothing here.
//   Awaited from C++: showTvKeyboard(view, value, secret, label) (tv_keyboard.h)
//   In QML: TvKeyboard { label: "Login"; initialText: v; onAnswered: t => field.edited(t) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Tv
import Quillon.Ui

Popup {
    id: root
    objectName: "tvKeyboard"

    property string label
    property string initialText
    property bool secret: false

    signal answered(var value)

    function done() {
        answered(keyboard.text)
        close()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 480
    height: parent ? parent.height : 640
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    TvKeyboardModel {
        id: keyboard
        secret: root.secret
        Component.onCompleted: text = root.initialText
    }

    onOpened: firstKey.forceActiveFocus(Qt.OtherFocusReason)

    component Key: Button {
        id: key
        property bool wide: false
        implicitWidth: wide ? 96 : 48
        implicitHeight: 46
        leftInset: 0
        rightInset: 0
        topInset: 0
        bottomInset: 0
        padding: 0
        font.pixelSize: 18
        font.capitalization: Font.MixedCase
        flat: true
        background: Rectangle {
            radius: 6
            color: key.activeFocus ? Qt.alpha(key.Material.accentColor, 0.18)
                                   : (key.down ? Qt.alpha(key.Material.foreground, 0.08) : "transparent")
            border.width: key.activeFocus ? 2 : 1
            border.color: key.activeFocus ? key.Material.accentColor : key.Material.dividerColor
        }
        Keys.onPressed: event => {
            if (TvFocus.move(key, event.key)) event.accepted = true
        }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    background: Rectangle { color: root.Material.backgroundColor }

    contentItem: ColumnLayout {
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            Material.background: root.Material.primaryColor
            Label {
                objectName: "tvKeyboardTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: "white"
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: keys.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: keys
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 6

                Rectangle {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 10
                    implicitHeight: textBox.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.width: 2
                    border.color: root.Material.primaryColor
                    Label {
                        id: textBox
                        objectName: "tvKeyboardText"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                        width: parent.width - 28
                        text: keyboard.text.length > 0 ? keyboard.shownText + "|" : " "
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 28
                    }
                }

                Repeater {
                    model: keyboard.rows
                    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                    // qmllint disable unqualified
                    delegate: Row {
                        id: keyRow
                        required property var modelData
                        required property int index
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 6
                        Repeater {
                            model: keyRow.modelData
                            delegate: Key {
                                id: entry
                                required property string modelData
                                required property int index
                                objectName: "key_" + entry.modelData.toLowerCase()
                                text: entry.modelData
                                onClicked: keyboard.type(entry.modelData)
                                Component.onCompleted: if (keyRow.index === 1 && entry.index === 0) root.firstKey = this
                            }
                        }
                    }
                    // qmllint enable unqualified
                }

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    spacing: 6
                    Key {
                        objectName: "keyShift"
                        wide: true
                        text: keyboard.shift ? "aA" : "Aa"
                        onClicked: keyboard.toggleShift()
                    }
                    Key {
                        objectName: "keyLayout"
                        wide: true
                        text: keyboard.symbols ? Texts.miscKeyboardLetters : "#+="
                        onClicked: keyboard.toggleSymbols()
                    }
                    Key {
                        objectName: "keySpace"
                        wide: true
                        text: Texts.miscKeyboardSpace
                        onClicked: keyboard.space()
                    }
                    Key {
                        objectName: "keyBackspace"
                        wide: true
                        text: "⌫"
                        onClicked: keyboard.backspace()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Button {
                objectName: "tvKeyboardCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: Texts.commonCancel
                flat: true
                background: Rectangle {
                    radius: height / 2
                    color: "transparent"
                    border.width: parent.activeFocus ? 2 : 1
                    border.color: parent.activeFocus ? root.Material.accentColor : root.Material.dividerColor
                }
                Keys.onPressed: event => { if (TvFocus.move(this, event.key)) event.accepted = true }
                Keys.onReturnPressed: clicked()
                onClicked: root.close()
            }
            Button {
                objectName: "tvKeyboardDone"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: Texts.familyDone
                highlighted: true
                Keys.onPressed: event => { if (TvFocus.move(this, event.key)) event.accepted = true }
                Keys.onReturnPressed: clicked()
                onClicked: root.done()
            }
        }
    }

    property Item firstKey: null
}
