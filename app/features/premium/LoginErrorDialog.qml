// A failed sign-in: a large error mark, the message centred (the service's
// words as they stand, as plain text), and one "GOT IT" that closes it, all
// in the error-container colours.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Dialog {
    id: root
    objectName: "loginErrorDialog"

    property string text

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    readonly property color container: Material.theme === Material.Dark ? "#93000A" : "#FFDAD6"
    readonly property color onContainer: Material.theme === Material.Dark ? "#FFDAD6" : "#410002"

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: container

    contentItem: ColumnLayout {
        spacing: 16
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 48
            height: 48
            radius: 24
            color: "transparent"
            border.width: 3
            border.color: root.onContainer
            Label {
                anchors.centerIn: parent
                text: "!"
                font.pixelSize: 28
                font.weight: Font.Bold
                color: root.onContainer
            }
        }
        Label {
            objectName: "loginErrorText"
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: root.onContainer
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignHCenter
        background: null
        Button {
            id: gotIt
            objectName: "loginErrorOk"
            text: texts.miscGotIt
            flat: true
            Material.foreground: root.onContainer
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.answer(true)
        }
    }

    onOpened: gotIt.forceActiveFocus()
}
