// The mock-location screen's favourite places: their count, the empty line,
// and one row per place (a click starts it; the bin removes it).
//   MockFavorites { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

ColumnLayout {
    id: root

    required property MockLocationModel viewModel
    readonly property var favoriteList: viewModel.favorites

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Label {
            Layout.fillWidth: true
            text: Texts.miscFavoritePlaces
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyLarge
            font.weight: Font.Medium
        }
        Label {
            objectName: "mockFavoriteCount"
            text: root.favoriteList.length
            color: Theme.foregroundMuted
        }
    }
    Label {
        objectName: "mockFavoritesEmpty"
        visible: root.favoriteList.length === 0
        Layout.fillWidth: true
        text: Texts.miscFavoritesEmpty
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.foregroundMuted
    }
    Repeater {
        model: root.favoriteList
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property var modelData
            objectName: "mockFavorite_" + entry.index
            Layout.fillWidth: true
            implicitHeight: 60
            leftPadding: 12
            rightPadding: 4
            onClicked: root.viewModel.startFavorite(entry.index)
            background: Rectangle {
                radius: 12
                color: entry.down ? Theme.tint(root.Material.foreground, 0.1) : Theme.tint(root.Material.foreground, 0.04)
            }
            contentItem: RowLayout {
                spacing: 12
                Icon {
                    objectName: "mockFavoriteGlyph_" + entry.index
                    name: entry.modelData.active ? "myLocation" : "star"
                    color: entry.modelData.active ? root.Material.primary : root.Material.foreground
                    implicitWidth: 24
                    implicitHeight: 24
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.coordinates
                        textFormat: Text.PlainText
                        color: Theme.foregroundMuted
                        font.pixelSize: Theme.bodySmall
                    }
                }
                ToolButton {
                    objectName: "mockRemoveFavorite_" + entry.index
                    onClicked: root.viewModel.removeFavorite(entry.index)
                    contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 20; height: 20; name: "delete"; color: root.Material.hintTextColor } }
                }
            }
        }
        // qmllint enable unqualified
    }
}
