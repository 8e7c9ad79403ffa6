// The settings screen's last rows: the update check and install, the logs,
// the website and about.
//   SettingsAboutSection { viewModel: page.viewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings

Column {
    id: root

    required property SettingsViewModel viewModel

    Item { width: 1; height: 16 }
    SettingsRow {
        objectName: "updateRow"
        title: Texts.checkUpdates
        subtitle: {
            var lines = []
            // Qt 6.4's qmllint knows no qlonglong.
            if (root.viewModel.versionName.length > 0) lines.push(Texts.updateCurrent(root.viewModel.versionName, root.viewModel.versionCode)) // qmllint disable type
            if (root.viewModel.updateStatus.length > 0) lines.push(root.viewModel.updateStatus)
            return lines.join("\n")
        }
        enabled: !root.viewModel.checkingUpdate
        onClicked: root.viewModel.checkUpdates()
        Item {
            width: 24; height: 24
            BusyIndicator { anchors.fill: parent; visible: root.viewModel.checkingUpdate; running: visible }
            Icon { anchors.fill: parent; visible: !(root.viewModel.checkingUpdate); name: "refresh"; color: root.Material.primary }
        }
    }
    Button {
        objectName: "installUpdateButton"
        visible: root.viewModel.offeredVersion.length > 0
        x: 16
        width: parent.width - 32
        highlighted: true
        text: Texts.downloadInstall(root.viewModel.offeredVersion)
        onClicked: root.viewModel.installUpdate()
        onVisibleChanged: if (visible) forceActiveFocus()
    }
    SettingsRow { objectName: "logsRow"; title: Texts.miscLogsTitle; subtitle: Texts.logsDesc; chevron: true
        onClicked: Navigator.push("/logs") }
    SettingsDivider { }
    SettingsRow { objectName: "websiteRow"; title: Texts.settingsWebsite; subtitle: root.viewModel.websiteHost
        onClicked: root.viewModel.openSite("") }
    SettingsDivider { }
    SettingsRow { objectName: "aboutRow"; title: Texts.about; onClicked: root.viewModel.requestAbout() }
}
