// The kit's list row with an optional symbol from the kit's icon catalogue in
// front.
//   SettingsRow { title: Texts.routes; subtitle: Texts.routesDesc; onClicked: page.push("/routing") }
import QtQuick
import Quillon.Ui

ListRow {
    id: row

    property string symbol
    property color iconColor: Theme.foregroundMuted

    showLeading: symbol.length > 0
    leading: Icon {
        anchors.fill: parent
        name: row.symbol
        color: row.iconColor
    }
}
