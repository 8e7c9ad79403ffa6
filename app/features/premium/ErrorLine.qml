// The account screen's error line: the last flow's error in the error
// colour, as plain text (the service's own words are shown as they stand);
// nothing while there is none.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Label {
    objectName: "errorLine"
    Layout.fillWidth: true
    visible: text.length > 0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Material.color(Material.Red)
}
