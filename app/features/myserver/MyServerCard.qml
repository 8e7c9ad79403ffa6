// A card of the "My server" page: a raised panel, its content in a column.
//   MyServerCard { Layout.fillWidth: true; Label { text: Texts.myServerAccessTitle } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Pane {
    id: root
    default property alias content: column.data
    Material.elevation: 1
    Material.background: Theme.surfaceContainer
    padding: Theme.spacingL
    // Sized by its column, also when the column holds a positioner.
    contentWidth: column.implicitWidth
    contentHeight: column.implicitHeight
    ColumnLayout {
        id: column
        width: root.availableWidth
        spacing: Theme.spacingS
    }
}
