// One row of the folder browser's list: the kind icon (a circle, ticked
// when selected, in selection mode), the name in one line and its measure
// (a folder's item count, a file's size and date), then outside selection
// mode a shared folder's link button and the entry's menu button. A 1 px
// divider runs under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FolderBrowser

Rectangle {
    id: row

    required property int index
    required property string path
    required property string name
    required property bool folder
    required property bool selected
    required property string icon
    required property string sizeText
    required property double mtimeMs
    required property int itemCount
    required property bool shared

    property FolderBrowserModel viewModel
    property Item contentLayer
    property Item pageItem
    property bool current: false
    property int generation: -1

    signal menuAsked(Item over, real x, real y)
    signal shareAsked()

    objectName: "fbRow_" + name
    implicitHeight: 60
    color: row.selected ? Theme.secondaryContainer : (row.current ? Theme.surfaceContainer : "transparent")

    readonly property string measure: {
        if (row.folder)
            return row.itemCount >= 0 ? Texts.fbItems(row.itemCount) : ""
        if (row.sizeText.length === 0)
            return ""
        return row.sizeText + "  ·  " + new Date(row.mtimeMs).toLocaleString(Qt.locale(), Locale.ShortFormat)
    }

    function report() {
        if (row.viewModel && row.generation >= 0)
            row.viewModel.setTileRect(row.generation, row.index, Qt.rect(row.x, row.y, row.width, row.height))
    }
    onXChanged: report()
    onYChanged: report()
    onWidthChanged: report()
    onHeightChanged: report()
    Component.onCompleted: {
        row.generation = row.viewModel.tileGeneration
        row.report()
    }
    Component.onDestruction: {
        if (row.viewModel)
            row.viewModel.removeTile(row.generation, row.index)
    }

    // A mouse drag on the row takes the entry out to another program.
    FileDragSource {
        objectName: "fbRowDrag"
        anchors.fill: parent
        paths: [row.path]
        dragEnabled: !row.viewModel.selectionMode
        EntryPointer {
            anchors.fill: parent
            viewModel: row.viewModel
            contentLayer: row.contentLayer
            pageItem: row.pageItem
            path: row.path
            onMenuAsked: (x, y) => row.menuAsked(this, x, y)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingXs
        spacing: Theme.spacingL

        Icon {
            objectName: "fbRowIcon"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            name: row.viewModel.selectionMode ? (row.selected ? "checkCircle" : "circle") : row.icon
            color: row.viewModel.selectionMode ? (row.selected ? Theme.primary : Theme.outline)
                                               : (row.folder ? Theme.primaryText : Theme.foregroundMuted)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "fbRowTitle"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.body
                color: Theme.foreground
            }
            Label {
                objectName: "fbRowMeasure"
                Layout.fillWidth: true
                // An empty line of the same height while the count is taken.
                text: row.measure.length > 0 ? row.measure : " "
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.bodySmall
                color: Theme.foregroundMuted
            }
        }
        ToolButton {
            objectName: "fbRowLink"
            visible: row.shared && !row.viewModel.selectionMode
            focusPolicy: Qt.NoFocus
            Accessible.name: Texts.fsLinkShareFolder
            ToolTip.visible: hovered
            ToolTip.text: Texts.fsLinkShareFolder
            contentItem: Icon { implicitWidth: 20; implicitHeight: 20; name: "link"; color: Theme.primaryText }
            onClicked: row.shareAsked()
        }
        ToolButton {
            objectName: "fbRowMenu"
            visible: !row.viewModel.selectionMode
            focusPolicy: Qt.NoFocus
            Accessible.name: row.name
            contentItem: Icon { implicitWidth: 24; implicitHeight: 24; name: "more"; color: Theme.foregroundMuted }
            onClicked: row.menuAsked(this, width / 2, height)
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
}
