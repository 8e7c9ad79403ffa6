// The side rail of the wide layouts: one item per tab, centred vertically.
// Compact (from 720 px): each label under its icon in a box 76 px wide;
// extended (from 1100 px): each label beside its icon. The selected tab's
// icon sits in a filled pill and its label is emphasised. Up and Down move
// between the items; Enter, Space or a click chooses one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Shell

FocusScope {
    id: rail
    objectName: "navRail"

    property var destinations: []
    property int selectedIndex: 0
    property bool extended: false
    property var theme: Theme
    // Why the rail gets the focus when it does: the keyboard (a ring shows on
    // the focused item) or the shell's own hand-over at start (no ring).
    property int entryReason: Qt.TabFocusReason

    signal chosen(int index)

    width: extended ? 232 : 88

    function focusItem(index, reason) {
        const item = items.itemAt(Math.max(0, Math.min(index, items.count - 1)))
        if (item) item.forceActiveFocus(reason === undefined ? Qt.TabFocusReason : reason)
    }
    // The selected item takes the focus when the rail gets it.
    onActiveFocusChanged: if (activeFocus && !column.activeFocus) focusItem(selectedIndex, entryReason)

    Column {
        id: column
        anchors.verticalCenter: parent.verticalCenter
        x: rail.extended ? 12 : (rail.width - 76) / 2
        spacing: rail.extended ? 4 : 12

        Repeater {
            id: items
            model: rail.destinations

            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            delegate: AbstractButton {
                id: item
                required property int index
                required property var modelData
                objectName: "railItem" + item.index
                readonly property bool selected: item.index === rail.selectedIndex
                width: rail.extended ? rail.width - 24 : 76
                height: rail.extended ? 52 : 68
                focusPolicy: Qt.StrongFocus
                Accessible.name: label.text

                onClicked: rail.chosen(item.index)
                Keys.onReturnPressed: rail.chosen(item.index)
                Keys.onEnterPressed: rail.chosen(item.index)
                Keys.onUpPressed: rail.focusItem(item.index - 1)
                Keys.onDownPressed: rail.focusItem(item.index + 1)

                background: Rectangle {
                    radius: rail.extended ? height / 2 : 12
                    color: rail.extended && item.selected ? rail.theme.secondaryContainer : "transparent"
                    // A ring only for focus that came from the keyboard: a
                    // click selects, and the pill shows the selection.
                    border.width: item.visualFocus ? 2 : 0
                    border.color: rail.theme.primary
                }

                contentItem: Item {
                    Rectangle {
                        id: pill
                        visible: !rail.extended
                        width: 56
                        height: 32
                        radius: 16
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 6
                        color: item.selected ? rail.theme.secondaryContainer
                                             : (item.hovered ? Qt.rgba(0, 0, 0, 0.06) : "transparent")
                    }
                    ShellIcon {
                        id: icon
                        name: item.modelData.icon
                        color: item.selected ? rail.theme.secondaryContainerText : rail.theme.foregroundMuted
                        width: 24
                        height: 24
                        x: rail.extended ? 16 : (parent.width - width) / 2
                        y: rail.extended ? (parent.height - height) / 2 : pill.y + 4
                    }
                    Label {
                        id: label
                        objectName: "railLabel" + item.index
                        text: Texts[item.modelData.labelKey]
                        textFormat: Text.PlainText
                        color: item.selected ? rail.theme.foreground : rail.theme.foregroundMuted
                        font.weight: item.selected ? Font.Bold : Font.Medium
                        font.pixelSize: rail.extended ? Theme.body : Theme.caption
                        // Whole words on up to two lines; a word wider than
                        // the room is set smaller rather than cut.
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Theme.caption - 2
                        lineHeight: 0.95
                        horizontalAlignment: rail.extended ? Text.AlignLeft : Text.AlignHCenter
                        width: rail.extended ? parent.width - 56 - 12 : parent.width
                        x: rail.extended ? 56 : 0
                        y: rail.extended ? (parent.height - height) / 2 : pill.y + pill.height + 4
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
