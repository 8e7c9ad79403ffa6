// A settings row with a switch. The switch shows `value` (the holder's);
// a change is handed to `toggledTo` and the switch follows the holder again
// whenever `resync()` is called (the page calls it on every change of the
// model, so a refused or reverted change shows the stored value).
//   SettingsSwitchRow { title: texts.launchOnBoot; value: vm.switches.launchOnBoot
//                       onToggledTo: on => vm.setSwitch("launchOnBoot", on) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

SettingsRow {
    id: row

    property bool value
    signal toggledTo(bool on)

    function resync() { toggle.checked = Qt.binding(function() { return row.value }) }

    onClicked: { toggle.toggle(); row.toggledTo(toggle.checked) }

    Switch {
        id: toggle
        objectName: row.objectName + "Switch"
        checked: row.value
        enabled: row.enabled
        onToggled: row.toggledTo(checked)
    }
}
