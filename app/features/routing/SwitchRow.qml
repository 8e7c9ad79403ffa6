// A row with a title, a description and a switch; tapping anywhere flips it.
// The switch shows `switchedOn` and asks for the change through `toggled`.
//   SwitchRow { title: texts.qsPhotoButton; description: texts.qsPhotoButtonDesc
//               switchedOn: vm.photoButton; onToggled: value => vm.photoButton = value }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ItemDelegate {
    id: root

    property string title
    property string description
    property bool switchedOn
    property bool dense: false

    signal toggled(bool value)

    width: parent ? parent.width : implicitWidth
    leftPadding: 16
    rightPadding: 8
    topPadding: dense ? 4 : 8
    bottomPadding: dense ? 4 : 8
    onClicked: root.toggled(!root.switchedOn)

    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Label {
                visible: text.length > 0
                Layout.fillWidth: true
                text: root.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: root.Material.hintTextColor
            }
        }
        Switch {
            objectName: root.objectName.length > 0 ? root.objectName + "Switch" : "switch"
            checked: root.switchedOn
            // The row decides; the switch only shows the stored value.
            checkable: false
            focusPolicy: Qt.NoFocus
            onClicked: root.toggled(!root.switchedOn)
        }
    }
}
