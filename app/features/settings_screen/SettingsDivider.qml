// The line between groups of the settings screen's rows, inset 16 px.
//   SettingsDivider { }
import QtQuick
import QtQuick.Controls.Material

Rectangle {
    width: parent ? parent.width - 32 : 100
    x: 16
    height: 1
    color: Material.dividerColor
}
