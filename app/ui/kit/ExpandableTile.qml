// A list tile with a title, an optional subtitle and a chevron; a click on
// the header shows or hides the content placed inside it.
//   ExpandableTile {
//       title: Texts.routingTitle; subtitle: vm.routingSummary
//       Switch { text: Texts.killSwitch; checked: vm.killSwitch; onToggled: vm.setKillSwitch(checked) }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Column {
    id: root
    objectName: "expandableTile"

    property string title
    property string subtitle
    property bool expanded: false
    default property alias content: body.data

    ItemDelegate {
        id: header
        objectName: "tileHeader"
        width: root.width
        onClicked: root.expanded = !root.expanded
        contentItem: RowLayout {
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "tileTitle"
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "tileSubtitle"
                    Layout.fillWidth: true
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    textFormat: Text.PlainText
                    color: root.Material.hintTextColor
                    elide: Text.ElideRight
                }
            }
            Label {
                objectName: "tileChevron"
                text: "\u25BE"
                font.pixelSize: 18
                color: root.Material.hintTextColor
                rotation: root.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 150 } }
            }
        }
    }

    Item {
        objectName: "tileContent"
        width: root.width
        height: root.expanded ? body.implicitHeight : 0
        clip: true
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Column {
            id: body
            x: 16
            width: parent.width - 32
        }
    }
}
