// The kit's switch row over one of the settings screen's switches
// (SettingSwitch): it shows the stored value and a click asks the switch
// for the change, so a refused or reverted change shows the stored value
// again.
//   SettingsSwitchRow { title: Texts.launchOnBoot; subtitle: Texts.launchOnBootDesc
//                       setting: viewModel.switchNamed("launchOnBoot") }
import QtQuick
import Quillon.Ui
import Quillon.Settings

SwitchRow {
    id: row

    required property SettingSwitch setting
    property string subtitle

    // The switch follows the holder by its binding; nothing to put back.
    function resync() {}

    description: subtitle
    switchedOn: setting.on
    onToggled: on => row.setting.set(on)
}
