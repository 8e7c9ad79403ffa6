// The place the search found: its name and coordinates, add it to the
// favourites, start it.
//   MockFoundCard { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Pane {
    id: root

    required property MockLocationModel viewModel

    objectName: "mockFoundCard"
    visible: root.viewModel.hasFound
    padding: 12
    background: Rectangle { radius: 14; color: Theme.tint(root.Material.foreground, 0.05); border.width: 1; border.color: root.Material.dividerColor }
    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10
        Icon { name: "place"; color: root.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "mockFoundName"
                Layout.fillWidth: true
                text: root.viewModel.foundName
                textFormat: Text.PlainText
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                objectName: "mockFoundCoordinates"
                Layout.fillWidth: true
                text: root.viewModel.foundCoordinates
                textFormat: Text.PlainText
                color: Theme.foregroundMuted
                font.pixelSize: Theme.bodySmall
            }
        }
        ToolButton {
            objectName: "mockAddFavorite"
            onClicked: root.viewModel.addFoundToFavorites()
            ToolTip.visible: hovered
            ToolTip.text: Texts.miscAddToFavorites
            contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 22; height: 22; name: "star"; color: root.Material.foreground } }
        }
        Button {
            objectName: "mockStartFound"
            highlighted: true
            text: Texts.miscStart
            onClicked: root.viewModel.startFound()
        }
    }
}
