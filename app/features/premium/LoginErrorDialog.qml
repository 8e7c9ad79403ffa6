// A failed sign-in: a large error mark, the message centred (the service's
// words as they stand, as plain text), and one "GOT IT" that closes it, all
// in the error-container colours.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: root
    objectName: "loginErrorDialog"

    property string text

    readonly property color container: Theme.errorContainer
    readonly property color onContainer: Theme.errorContainerText

    preferredWidth: 360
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
                font.pixelSize: Theme.headlineLarge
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
            text: Texts.miscGotIt
            flat: true
            Material.foreground: root.onContainer
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(true)
        }
    }

    onOpened: gotIt.forceActiveFocus()
}
