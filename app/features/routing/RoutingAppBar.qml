// The app bar of the routing screens: a back button while the router has a
// page to go back to, the title, and the page's actions, left of the
// shell's account switcher at the top right.
//   header: RoutingAppBar { title: texts.routingTitle; onBack: appRouter.pop() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ToolBar {
    id: bar
    objectName: "routingAppBar"

    property string title
    property bool canGoBack: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
    default property alias actions: actionRow.data

    signal back()

    Material.elevation: 0
    Material.background: "transparent"
    Material.foreground: Material.theme === Material.Dark ? "#FFFFFF" : "#DE000000"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.canGoBack ? 4 : 16
        // Room for the shell's account switcher.
        anchors.rightMargin: 56
        spacing: 4

        ToolButton {
            objectName: "backButton"
            visible: bar.canGoBack
            onClicked: bar.back()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                RoutingIcon { anchors.centerIn: parent; width: 24; height: 24; name: "back"; color: bar.Material.foreground }
            }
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
