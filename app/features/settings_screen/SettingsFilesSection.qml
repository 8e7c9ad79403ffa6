// The settings screen's section of my folder and remote access: remote
// autostart, hidden files, the ignore rules and the sync reset.
//   SettingsFilesSection { viewModel: page.viewModel }
import QtQuick
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings

Column {
    id: root

    required property SettingsViewModel viewModel

    SectionHeader { objectName: "sectionFiles"; text: Texts.sectionFiles }
    SettingsSwitchRow { objectName: "remoteAutostartRow"; title: Texts.remoteAccessAutoStart; subtitle: Texts.remoteAccessAutoStartDesc
        setting: root.viewModel.switchNamed("remoteAutostart") }
    SettingsSwitchRow { objectName: "showHiddenRow"; title: Texts.fbShowHidden; subtitle: Texts.fbShowHiddenDesc
        setting: root.viewModel.switchNamed("showHidden") }
    SettingsRow { objectName: "ignoreRulesRow"; title: Texts.fsIgnoreRules; subtitle: Texts.fsIgnoreRulesDesc; chevron: true
        onClicked: Navigator.push("/ignore-rules") }
    SettingsRow { objectName: "resetSyncRow"; title: Texts.fsResetSync; subtitle: Texts.fsResetSyncDesc
        symbol: "restart"; iconColor: root.Material.color(Material.Red)
        onClicked: root.viewModel.resetSync() }
}
