// What a list shows while it has nothing: an icon from the catalogue, a
// title, a hint (plain text, wrapped) and an optional action, centred and no
// wider than the reading width.
//   EmptyState { anchors.centerIn: parent; icon: "add"; title: Texts.serversEmpty
//                hint: Texts.serversEmptyHint; actionText: Texts.commonAdd; onActionClicked: page.add() }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: empty
    objectName: "emptyState"

    property string icon: "info"
    property string title
    property string titleObjectName: "emptyTitle"
    property string hint
    property string actionText

    signal actionClicked()

    width: Math.min(parent ? parent.width - 2 * Theme.spacingXl : Theme.formWidth, Theme.formWidth)
    spacing: Theme.spacingS

    Icon {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 56
        Layout.preferredHeight: 56
        name: empty.icon
        color: Theme.outline
        strokeWidth: 1.2
    }
    Label {
        objectName: empty.titleObjectName
        Layout.fillWidth: true
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: empty.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.foreground
        font.pixelSize: Theme.titleSmall
        font.weight: Font.Medium
    }
    Label {
        objectName: "emptyHint"
        Layout.fillWidth: true
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: empty.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.foregroundMuted
        font.pixelSize: Theme.bodySmall + 1
    }
    Button {
        objectName: "emptyAction"
        visible: empty.actionText.length > 0
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.spacingS
        text: empty.actionText
        highlighted: true
        focusPolicy: Qt.TabFocus
        onClicked: empty.actionClicked()
    }
}
