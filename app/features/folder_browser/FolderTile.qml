// One tile of the folder browser's grid: the face (the picture, a rendered
// thumbnail or the kind icon; a 3 px frame when selected) and the name in
// at most two lines under it. In selection mode a circle at the top right
// marks it; otherwise a shared folder carries the link badge and the top
// right corner the entry's menu button.
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.FolderBrowser

Item {
    id: cell

    required property int index
    required property string path
    required property string name
    required property bool folder
    required property bool selected
    required property string icon
    required property string thumbUrl
    required property bool shared
    required property bool video

    property FolderBrowserModel viewModel
    property Item contentLayer
    property Item pageItem
    property bool current: false
    // Which listing the tile reported its place for.
    property int generation: -1

    signal menuAsked(Item over, real x, real y)

    objectName: "fbTile_" + name

    function report() {
        if (cell.viewModel && cell.generation >= 0)
            cell.viewModel.setTileRect(cell.generation, cell.index, Qt.rect(cell.x + tile.x, cell.y + tile.y,
                                                                              tile.width, tile.height))
    }
    onXChanged: report()
    onYChanged: report()
    onWidthChanged: report()
    onHeightChanged: report()
    Component.onCompleted: {
        cell.generation = cell.viewModel.tileGeneration
        cell.report()
    }
    Component.onDestruction: {
        if (cell.viewModel)
            cell.viewModel.removeTile(cell.generation, cell.index)
    }

    Item {
        id: tile
        objectName: "fbTileBody"
        x: 6
        y: 6
        width: cell.width - 12
        height: cell.height - 12

        Rectangle {
            id: face
            objectName: "fbTileFace"
            width: parent.width
            height: parent.height - caption.height - Theme.spacingXs
            radius: Theme.radiusL
            color: Theme.surfaceContainerHighest
            border.width: cell.selected ? 3 : (cell.current ? 1 : 0)
            border.color: cell.selected ? Theme.primary : Theme.outline
            clip: true

            Image {
                id: thumb
                objectName: "fbTileThumb"
                anchors.fill: parent
                anchors.margins: face.border.width
                asynchronous: true
                source: cell.thumbUrl
                sourceSize.width: 260
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
            }
            Icon {
                objectName: "fbTileIcon"
                anchors.centerIn: parent
                visible: thumb.status !== Image.Ready
                width: 44
                height: 44
                name: cell.icon
                color: cell.folder ? Theme.primaryText : Theme.foregroundMuted
            }
            Icon {
                anchors.centerIn: parent
                visible: cell.video && thumb.status === Image.Ready
                width: 40
                height: 40
                name: "playCircle"
                color: Theme.viewerForeground
            }
            Rectangle {
                objectName: "fbTileLinkBadge"
                visible: cell.shared && !cell.viewModel.selectionMode
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 6
                width: 22
                height: 22
                radius: Theme.radiusS
                color: Theme.primary
                Icon { anchors.centerIn: parent; width: 16; height: 16; name: "link"; color: Theme.textOnPrimary }
            }
        }

        Text {
            id: caption
            objectName: "fbTileName"
            anchors.bottom: parent.bottom
            width: parent.width
            text: cell.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.bodySmall
            color: Theme.foreground
        }

        // A mouse drag on the tile takes the file out to another program.
        FileDragSource {
            objectName: "fbTileDrag"
            anchors.fill: parent
            paths: [cell.path]
            dragEnabled: !cell.viewModel.selectionMode
            EntryPointer {
                anchors.fill: parent
                viewModel: cell.viewModel
                contentLayer: cell.contentLayer
                pageItem: cell.pageItem
                path: cell.path
                onMenuAsked: (x, y) => cell.menuAsked(this, x, y)
            }
        }

        Icon {
            objectName: "fbTileMark"
            visible: cell.viewModel.selectionMode
            anchors.right: face.right
            anchors.top: face.top
            anchors.margins: 6
            width: 22
            height: 22
            name: cell.selected ? "checkCircle" : "circle"
            // White at 70 % over a picture; on a bare face the outline colour,
            // as white would not show there.
            color: cell.selected ? Theme.primary : (thumb.status === Image.Ready ? Theme.viewerDimForeground : Theme.outline)
        }

        ToolButton {
            objectName: "fbTileMenu"
            visible: !cell.viewModel.selectionMode
            anchors.right: face.right
            anchors.top: face.top
            anchors.margins: 2
            width: 28
            height: 28
            padding: 0
            focusPolicy: Qt.NoFocus
            Accessible.name: cell.name
            background: Rectangle { radius: 14; color: Theme.surface; opacity: 0.72 }
            contentItem: Item {
                Icon { anchors.centerIn: parent; width: 15; height: 15; name: "more"; color: Theme.foreground }
            }
            onClicked: cell.menuAsked(this, width / 2, height)
        }
    }
}
