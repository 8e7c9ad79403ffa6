// The home screen's update banner: the offered version, Update and Hide.
//   HomeUpdateBanner { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Home

Rectangle {
    id: root

    required property HomeViewModel viewModel

    objectName: "updateBanner"
    visible: root.viewModel.updateShown
    implicitHeight: updateRow.implicitHeight + 12
    radius: 12
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
    RowLayout {
        id: updateRow
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 8
        Icon { name: "download"; color: root.Material.foreground; implicitWidth: 20; implicitHeight: 20 }
        Label {
            objectName: "updateText"
            Layout.fillWidth: true
            text: Texts.homeUpdateAvailable(root.viewModel.updateVersion
                                           + (root.viewModel.updateBeta ? " (" + Texts.betaTag + ")" : ""))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "updateButton"
            flat: true
            text: Texts.homeUpdateButton
            onClicked: root.viewModel.startUpdate()
        }
        ToolButton {
            objectName: "updateHide"
            implicitWidth: 36
            implicitHeight: 36
            ToolTip.visible: hovered
            ToolTip.text: Texts.homeHide
            Accessible.name: Texts.homeHide
            onClicked: root.viewModel.hideUpdate()
            contentItem: Icon { name: "close"; color: root.Material.foreground; implicitWidth: 18; implicitHeight: 18 }
        }
    }
}
