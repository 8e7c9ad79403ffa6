// A bottom sheet of radio rows: `rows` is a list of {value, label,
// subtitle}; the row whose value equals `current` is marked and takes the
// focus; a tap answers its value. The rows scroll inside at most
// `maxHeightRatio` of the window.
//   ChoiceSheet { title: Texts.theme; rows: [...]; current: vm.themeMode
//                 onAnswered: value => vm.chooseTheme(value) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

BottomSheet {
    id: sheet

    property var rows: []
    property var current
    property string note
    property real maxHeightRatio: 0.7

    Label {
        objectName: sheet.objectName + "Note"
        visible: sheet.note.length > 0
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        bottomPadding: 4
        text: sheet.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmall
        color: Theme.foregroundMuted
    }
    // Every row is made at once (a choice list is short): a ListView sized by
    // its own content height made its rows lazily from that very height and,
    // opened again after the language changed, kept one row.
    Flickable {
        id: list
        objectName: sheet.objectName + "List"
        readonly property int count: rowsRepeater.count
        width: parent.width
        height: Math.min(rowsColumn.implicitHeight, (sheet.parent ? sheet.parent.height : 600) * sheet.maxHeightRatio - 60)
        contentHeight: rowsColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        // Scrolls row `index` into view.
        function showRow(index: int) {
            if (index < 0 || index >= rowsRepeater.count) return
            const row = rowsRepeater.itemAt(index)
            const top = row.y
            const bottom = top + row.height
            if (top < contentY) contentY = top
            else if (bottom > contentY + height) contentY = bottom - height
        }

        Column {
            id: rowsColumn
            width: list.width
            Repeater {
                id: rowsRepeater
                model: sheet.rows
                // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                // qmllint disable unqualified
                delegate: ItemDelegate {
                    id: choice
                    required property int index
                    required property var modelData
                    objectName: sheet.objectName + "Row_" + choice.index
                    readonly property bool selected: choice.modelData.value === sheet.current
                    width: rowsColumn.width
                    focus: selected
                    onClicked: sheet.answer(choice.modelData.value)
                    contentItem: RowLayout {
                        spacing: 12
                        RadioButton {
                            objectName: choice.objectName + "Radio"
                            checked: choice.selected
                            focusPolicy: Qt.NoFocus
                            onClicked: sheet.answer(choice.modelData.value)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: choice.modelData.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Label {
                                visible: !!choice.modelData.subtitle
                                Layout.fillWidth: true
                                text: choice.modelData.subtitle || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: Theme.foregroundMuted
                            }
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    // The marked row takes the focus and is scrolled into view as the sheet
    // opens (the rows are laid out by then).
    onOpened: {
        for (let i = 0; i < rowsRepeater.count; ++i) {
            const row = rowsRepeater.itemAt(i)
            if (row && row.selected) {
                row.forceActiveFocus()
                list.showRow(i)
                return
            }
        }
    }
}
