// An icon action of an app bar, from the kit's icon catalogue, with its
// text as tooltip and accessible name.
//   AppBarAction { iconName: "refresh"; tip: Texts.logsRefresh; onClicked: vm.refresh() }
import QtQuick
import QtQuick.Controls

ToolButton {
    id: action
    objectName: "appBarAction"

    property string iconName
    property string tip
    property color tint: Theme.foreground

    focusPolicy: Qt.TabFocus
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        Icon { anchors.fill: parent; name: action.iconName; color: action.enabled ? action.tint : Theme.outline }
    }
}
