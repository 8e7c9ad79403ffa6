// Where the traffic goes while connected: the Internet's route and the
// home network's.
//   HomeRouteBadge { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Home

ColumnLayout {
    id: root

    required property HomeViewModel viewModel
    function labelOf(key, name) { return key !== "" ? Texts[key] : name }

    objectName: "routeBadge"
    visible: root.viewModel.routeBadgeShown
    spacing: 4
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        Icon { name: "globe"; color: Theme.primary; implicitWidth: 16; implicitHeight: 16 }
        Label {
            objectName: "routeInternet"
            text: Texts.homeRouteInternet(root.labelOf(root.viewModel.routeInternetKey, root.viewModel.routeInternetName))
            textFormat: Text.PlainText
            color: Theme.primary
            font.weight: Font.DemiBold
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        Icon { name: "lan"; color: Theme.primary; implicitWidth: 16; implicitHeight: 16 }
        Label {
            objectName: "routeHomeNet"
            text: Texts.homeRouteHomeNet(root.viewModel.routeHomeNet)
            textFormat: Text.PlainText
            color: Theme.primary
            font.weight: Font.DemiBold
        }
    }
}
