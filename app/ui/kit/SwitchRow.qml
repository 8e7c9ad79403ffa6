// A row with a title, a description and a switch; a click anywhere on the
// row (or Space on it) asks to flip it. The switch shows `switchedOn`, the
// stored value, and the change is asked for through `toggled`, so the row
// never shows a state the settings do not hold.
//   SwitchRow { title: Texts.qsPhotoButton; description: Texts.qsPhotoButtonDesc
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
    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingS
    topPadding: dense ? Theme.spacingXs : Theme.spacingS
    bottomPadding: dense ? Theme.spacingXs : Theme.spacingS
    // The focus frame only for the keyboard.
    focusPolicy: Qt.TabFocus
    onClicked: root.toggled(!root.switchedOn)

    contentItem: RowLayout {
        spacing: Theme.spacingM
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: root.objectName.length > 0 ? root.objectName + "Title" : "switchRowTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.enabled ? Theme.foreground : Theme.outline
                font.pixelSize: Theme.body
            }
            Label {
                objectName: root.objectName.length > 0 ? root.objectName + "Subtitle" : "switchRowSubtitle"
                visible: text.length > 0
                Layout.fillWidth: true
                text: root.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
                color: Theme.foregroundMuted
            }
        }
        Switch {
            objectName: root.objectName.length > 0 ? root.objectName + "Switch" : "switch"
            checked: root.switchedOn
            enabled: root.enabled
            // The row decides; the switch only shows the stored value.
            checkable: false
            focusPolicy: Qt.NoFocus
            onClicked: root.toggled(!root.switchedOn)
        }
    }
}
