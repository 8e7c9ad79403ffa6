// One row of a list: an optional leading item (an icon), a title, an
// optional subtitle (plain text, line breaks kept, wrapped, never cut), an
// optional trailing item and a chevron for rows that lead to a page.
//   ListRow { title: Texts.routes; subtitle: Texts.routesDesc; chevron: true
//             onClicked: Navigator.push("/routing") }
//   ListRow { title: Texts.theme; leading: Icon { name: "info"; color: Theme.foregroundMuted }
//             Switch { checked: vm.on } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ItemDelegate {
    id: row

    property string title
    property string subtitle
    property bool chevron: false
    property alias leading: leadingBox.data
    property bool showLeading: leadingBox.children.length > 0
    default property alias trailing: trailingBox.data

    width: parent ? parent.width : implicitWidth
    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingM
    topPadding: 10
    bottomPadding: 10
    // The focus frame only for the keyboard.
    focusPolicy: Qt.TabFocus

    contentItem: RowLayout {
        spacing: Theme.spacingL
        Item {
            id: leadingBox
            visible: row.showLeading
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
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
                font.pixelSize: Theme.body
                color: row.enabled ? Theme.foreground : Theme.outline
            }
            Label {
                objectName: row.objectName + "Subtitle"
                visible: row.subtitle.length > 0
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
                color: Theme.foregroundMuted
            }
        }
        Item {
            id: trailingBox
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
        Icon {
            objectName: "rowChevron"
            visible: row.chevron
            name: "chevronRight"
            color: Theme.foregroundMuted
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
    }
}
