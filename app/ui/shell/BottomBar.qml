// The tab bar of the narrow layout: one item per tab, all of equal width;
// each shows its icon in a pill (filled for the selected tab) and its label
// below (at most two lines; the selected one emphasised). A tap anywhere on
// an item chooses it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Shell

Rectangle {
    id: bar
    objectName: "bottomBar"

    property var destinations: []
    property int selectedIndex: 0
    property var theme: Theme

    signal chosen(int index)

    height: 80
    color: theme.bar

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: bar.theme.outlineVariant
    }

    Row {
        anchors.fill: parent

        Repeater {
            model: bar.destinations

            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            delegate: AbstractButton {
                id: item
                required property int index
                required property var modelData
                objectName: "barItem" + item.index
                readonly property bool selected: item.index === bar.selectedIndex
                width: bar.width / Math.max(1, bar.destinations.length)
                height: bar.height
                focusPolicy: Qt.TabFocus
                Accessible.name: label.text
                clip: true

                onClicked: bar.chosen(item.index)

                background: Rectangle {
                    color: item.pressed ? Qt.rgba(0, 0, 0, 0.06) : "transparent"
                }

                contentItem: Item {
                    Rectangle {
                        id: pill
                        width: Math.min(56, parent.width - 8)
                        height: 30
                        radius: 15
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        color: item.selected ? bar.theme.secondaryContainer : "transparent"
                        border.width: item.visualFocus ? 2 : 0
                        border.color: bar.theme.primary
                    }
                    ShellIcon {
                        name: item.modelData.icon
                        color: item.selected ? bar.theme.secondaryContainerText : bar.theme.foregroundMuted
                        width: 22
                        height: 22
                        anchors.centerIn: pill
                    }
                    Label {
                        id: label
                        objectName: "barLabel" + item.index
                        text: Texts[item.modelData.labelKey]
                        textFormat: Text.PlainText
                        width: parent.width - 4
                        x: 2
                        y: pill.y + pill.height + 4
                        horizontalAlignment: Text.AlignHCenter
                        // Whole words; a word wider than the item is set
                        // smaller rather than broken.
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        font.pixelSize: 11
                        lineHeight: 0.95
                        font.weight: item.selected ? Font.Bold : Font.Medium
                        color: item.selected ? bar.theme.foreground : bar.theme.foregroundMuted
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
