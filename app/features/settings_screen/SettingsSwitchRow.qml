// The kit's switch row with the settings list's names: `subtitle`, the
// holder's `value`, and `toggledTo` for the asked change. The switch shows
// the stored value, so a refused or reverted change shows it again.
//   SettingsSwitchRow { title: texts.launchOnBoot; value: vm.switches.launchOnBoot
//                       onToggledTo: on => vm.setSwitch("launchOnBoot", on) }
import QtQuick
import Quillon.Ui

SwitchRow {
    id: row

    property string subtitle
    property bool value
    signal toggledTo(bool on)

    // The switch follows the holder by its binding; nothing to put back.
    function resync() {}

    description: subtitle
    switchedOn: value
    onToggled: on => row.toggledTo(on)
}
