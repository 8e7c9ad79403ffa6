// A screen's app bar: a back button (while `canGoBack`), the title and the
// screen's actions at the end. The bar keeps its actions out of the room the
// shell's account button takes at the top right (`Theme.appBarEndInset`), so
// nothing is drawn over it; a page that shows the account button itself
// places it among its actions and sets `showsAccountMenu: true`.
//   header: AppBar {
//       title: Texts.serversTitle
//       canGoBack: true
//       onBack: Navigator.pop()
//       AppBarAction { iconName: "delete"; tip: Texts.commonDelete; onClicked: vm.remove() }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ToolBar {
    id: bar
    objectName: "appBar"

    property string title
    // Tests and the accessibility tree find the title by this name.
    property string titleObjectName: "appBarTitle"
    property string backObjectName: "backButton"
    property bool canGoBack: false
    // The leading button's icon: "close" on a page that closes from there.
    property string backIcon: "back"
    // The title's and the back button's colour and the title's size; a
    // player's black bar takes white and the body size.
    property color foreground: Theme.foreground
    property int titleSize: Theme.title
    // The shell's account button stands at the bar's end unless the page
    // shows one of its own.
    property bool reserveAccountButton: true
    default property alias actions: actionRow.data

    signal back()

    // For full-window popups that start with the focus on Back.
    function focusBack() { backButton.forceActiveFocus(Qt.TabFocusReason) }

    implicitHeight: Theme.appBarHeight
    Material.elevation: 0
    Material.background: "transparent"
    // The page's text colour, not the style's light text for a coloured bar.
    Material.foreground: bar.foreground

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.canGoBack ? Theme.spacingXs : Theme.spacingL
        anchors.rightMargin: Theme.spacingXs + (bar.reserveAccountButton ? Theme.appBarEndInset : 0)
        spacing: Theme.spacingXs

        ToolButton {
            id: backButton
            objectName: bar.backObjectName
            visible: bar.canGoBack
            focusPolicy: Qt.TabFocus
            Accessible.name: "Back"
            onClicked: bar.back()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon { anchors.fill: parent; name: bar.backIcon; color: bar.foreground }
            }
        }
        Label {
            objectName: bar.titleObjectName
            Layout.fillWidth: true
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: bar.foreground
            font.pixelSize: bar.titleSize
            font.weight: Font.Medium
        }
        Row {
            id: actionRow
            objectName: "appBarActions"
            spacing: 0
        }
    }
}
