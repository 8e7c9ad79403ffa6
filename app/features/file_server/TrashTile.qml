// The trash of the shared folder: its size, how long deleted items are
// kept (a stored value that is no choice shows 3 days) and "Empty trash",
// enabled while the trash holds anything.
//   TrashTile { model: remoteAccessModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

RowLayout {
    id: tile
    objectName: "trashTile"

    required property RemoteAccessBlockModel model

    spacing: Theme.spacingM

    Icon { name: "delete"; color: Theme.foregroundMuted; implicitWidth: 20; implicitHeight: 20 }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label { Layout.fillWidth: true; text: Texts.helpTrashTitle; textFormat: Text.PlainText; font.weight: Font.Medium }
        Label {
            objectName: "trashSize"
            Layout.fillWidth: true
            text: Texts.fsTrashSize(tile.model.trashSize)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.captionSmall
            color: Theme.foregroundMuted
        }
    }
    ComboBox {
        id: retention
        objectName: "trashRetention"
        Layout.preferredWidth: 130
        flat: true
        model: tile.model.retentionChoices
        currentIndex: tile.model.retentionIndex
        displayText: {
            const days = tile.model.retentionChoices[Math.max(0, tile.model.retentionIndex)]
            return days === 0 ? Texts.fsTrashNever : Texts.fsTrashDaysValue(days)
        }
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            required property int modelData
            width: retention.width
            text: modelData === 0 ? Texts.fsTrashNever : Texts.fsTrashDaysValue(modelData)
        }
        // qmllint enable unqualified
        onActivated: index => tile.model.chooseRetention(tile.model.retentionChoices[index])
    }
    ToolButton {
        objectName: "trashEmptyButton"
        enabled: !tile.model.trashEmpty
        ToolTip.visible: hovered
        ToolTip.text: Texts.fsTrashEmpty
        Accessible.name: Texts.fsTrashEmpty
        onClicked: tile.model.emptyTrash()
        contentItem: Icon {
            name: "clearAll"
            color: Theme.foreground
            opacity: parent.enabled ? 1 : 0.4
            implicitWidth: 20
            implicitHeight: 20
        }
    }
}
