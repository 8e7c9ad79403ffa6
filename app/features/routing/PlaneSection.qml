// A titled box: the title in bold (in `titleColor`, else the theme's
// primary colour; wrapped, never cut), a small gap and one child, never wider than 360.
//   PlaneSection { title: Texts.routingAllSites; ServerPicker { width: parent.width } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Column {
    id: root
    objectName: "planeSection"

    property string title
    property color titleColor: Theme.primaryText
    default property alias content: body.data

    width: parent ? Math.min(parent.width, 360) : 360
    spacing: 6

    Label {
        objectName: "planeSectionTitle"
        width: parent.width
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.weight: Font.Bold
        color: root.titleColor
    }
    Item {
        id: body
        width: parent.width
        implicitHeight: childrenRect.height
        height: implicitHeight
    }
}
