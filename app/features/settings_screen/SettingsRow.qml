// One row of the settings list: a title, an optional subtitle (plain text,
// line breaks kept), an optional leading symbol and a trailing item.
//   SettingsRow { title: texts.routes; subtitle: texts.routesDesc; onClicked: page.push("/routing") }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ItemDelegate {
    id: row

    property string title
    property string subtitle
    property string symbol
    property color iconColor: Material.foreground
    property bool chevron: false
    default property alias trailing: trailingBox.data

    width: parent ? parent.width : implicitWidth
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10

    contentItem: RowLayout {
        spacing: 16
        SettingsIcon {
            visible: row.symbol.length > 0
            name: row.symbol
            color: row.iconColor
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: row.objectName + "Title"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: row.enabled ? row.Material.foreground : row.Material.hintTextColor
            }
            Label {
                objectName: row.objectName + "Subtitle"
                visible: row.subtitle.length > 0
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: row.Material.hintTextColor
            }
        }
        Item {
            id: trailingBox
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
        SettingsIcon {
            visible: row.chevron
            name: "chevron"
            color: row.Material.hintTextColor
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
    }
}
