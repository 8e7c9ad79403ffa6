// The app bar of the server screens: a back button while the router has a
// page to go back to, the title, and the page's actions on the right.
//   header: ServerAppBar { title: texts.serversTitle; onBack: page.close() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Servers.Items

ToolBar {
    id: bar
    objectName: "serverAppBar"

    property string title
    property bool canGoBack: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
    default property alias actions: actionRow.data

    signal back()

    Material.elevation: 0
    Material.background: "transparent"
    // The page's text colour, not the style's light text for a coloured bar.
    Material.foreground: Material.theme === Material.Dark ? "#FFFFFF" : "#DE000000"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.canGoBack ? 4 : 16
        anchors.rightMargin: 4
        spacing: 4

        ToolButton {
            objectName: "backButton"
            visible: bar.canGoBack
            onClicked: bar.back()
            contentItem: ServerSymbol { name: "back"; color: bar.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
        }
        Label {
            objectName: "appBarTitle"
            Layout.fillWidth: true
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.Medium
        }
        Row {
            id: actionRow
            spacing: 0
        }
    }
}
