// The home screen's banner of the service's own message, when it sends one.
//   HomeServiceBanner { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Home

Rectangle {
    id: root

    required property HomeViewModel viewModel

    objectName: "serviceBanner"
    visible: root.viewModel.bannerShown
    implicitHeight: bannerRow.implicitHeight + 24
    radius: 14
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.22)
    readonly property color onContainer: Theme.secondaryContainerText
    RowLayout {
        id: bannerRow
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "campaign"
            color: root.onContainer
            implicitWidth: 22
            implicitHeight: 22
        }
        Label {
            objectName: "serviceBannerText"
            Layout.fillWidth: true
            text: root.viewModel.bannerText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.onContainer
        }
    }
}
