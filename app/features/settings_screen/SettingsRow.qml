// The kit's list row with an optional symbol of the settings icon set in
// front.
//   SettingsRow { title: texts.routes; subtitle: texts.routesDesc; onClicked: page.push("/routing") }
import QtQuick
import Quillon.Ui

ListRow {
    id: row

    property string symbol
    property color iconColor: Theme.foregroundMuted

    showLeading: symbol.length > 0
    leading: SettingsIcon {
        anchors.fill: parent
        name: row.symbol
        color: row.iconColor
    }
}
