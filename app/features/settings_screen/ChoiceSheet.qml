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
    ListView {
        id: list
        objectName: sheet.objectName + "List"
        width: parent.width
        height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height : 600) * sheet.maxHeightRatio - 60)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.rows
        ScrollBar.vertical: ScrollBar { }
        delegate: ItemDelegate {
            id: choice
            objectName: sheet.objectName + "Row_" + index
            readonly property bool selected: modelData.value === sheet.current
            width: ListView.view.width
            focus: selected
            onClicked: sheet.answer(modelData.value)
            Component.onCompleted: if (selected) { forceActiveFocus(); list.positionViewAtIndex(index, ListView.Contain) }
            contentItem: RowLayout {
                spacing: 12
                RadioButton {
                    objectName: choice.objectName + "Radio"
                    checked: choice.selected
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.answer(modelData.value)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        visible: !!modelData.subtitle
                        Layout.fillWidth: true
                        text: modelData.subtitle || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.foregroundMuted
                    }
                }
            }
        }
    }
}
