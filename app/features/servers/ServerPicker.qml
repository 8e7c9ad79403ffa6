// Where traffic goes: a button with the current choice that opens the
// choice sheet (direct, the automatic pools, countries, servers). The sheet
// is built from the inputs when it opens; a choice goes to the model's
// `chosen(value)`, closing the sheet otherwise changes nothing.
//   ServerPicker { model: allTrafficPicker }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Servers

Button {
    id: root
    objectName: "serverPicker"

    property var model: null
    readonly property color markColor: model && model.accent.valid ? model.accent : Material.primary
    readonly property color buttonColor: model && model.accent.valid ? model.accent : Material.foreground
    readonly property color domesticColor: Theme.domestic
    readonly property color hubColor: Theme.warning

    function openPicker() {
        sheet.entries = root.model ? root.model.entries() : []
        sheet.open()
    }

    flat: true
    onClicked: openPicker()
    background: Rectangle {
        implicitHeight: 40
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: root.model && root.model.accent.valid ? root.model.accent : root.Material.hintTextColor
    }
    contentItem: RowLayout {
        spacing: 8
        ServerSymbol { name: "server"; color: root.buttonColor; implicitWidth: 18; implicitHeight: 18 }
        Label {
            objectName: "serverPickerLabel"
            Layout.fillWidth: true
            text: root.model ? (root.model.labelKey.length > 0 ? Texts[root.model.labelKey] : root.model.labelText) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: root.buttonColor
        }
        ServerSymbol { name: "dropDown"; color: root.buttonColor; implicitWidth: 18; implicitHeight: 18 }
    }

    BottomSheet {
        id: sheet
        objectName: "serverPickerSheet"
        property var entries: []
        title: Texts.routingCountrySelectionTitle
        onAnswered: value => { if (root.model) root.model.choose(value) }
        onOpened: {
            for (let i = 0; i < entries.length; ++i) {
                if (entries[i].selected) { list.positionViewAtIndex(i, ListView.Center); list.currentIndex = i; break }
            }
        }

        ListView {
            id: list
            objectName: "serverPickerList"
            width: parent.width
            height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height * 0.9 : 600) - 72)
            clip: true
            model: sheet.entries
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: Loader {
                id: slot
                required property int index
                required property var modelData
                width: ListView.view.width
                property var entry: slot.modelData
                property int entryIndex: slot.index
                sourceComponent: slot.entry.kind === "header" ? headerRow : entryRow
            }
        }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    Component {
        id: headerRow
        Label {
            objectName: "pickerHeader_" + entry.titleKey
            leftPadding: 16
            topPadding: 12
            bottomPadding: 4
            text: Texts[entry.titleKey]
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            font.weight: Font.Bold
            color: root.Material.primary
        }
    }
    // qmllint enable unqualified

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    Component {
        id: entryRow
        ItemDelegate {
            id: tile
            objectName: "pickerEntry_" + entry.value
            height: entry.kind === "server" ? 44 : 56
            focus: entry.selected
            onClicked: sheet.answer(entry.value)
            readonly property color titleColor: {
                switch (entry.tone) {
                case "unreachable": return root.Material.hintTextColor
                case "personalHub": return root.hubColor
                case "domestic": return root.domesticColor
                case "accent": return root.markColor
                default: return root.Material.foreground
                }
            }
            contentItem: RowLayout {
                spacing: 12
                // The radio mark: filled in the mark colour when chosen.
                Rectangle {
                    objectName: "pickerMark_" + entry.value
                    property bool checked: entry.selected
                    implicitWidth: 20
                    implicitHeight: 20
                    radius: 10
                    color: "transparent"
                    border.width: 2
                    border.color: checked ? root.markColor : root.Material.hintTextColor
                    Rectangle {
                        anchors.centerIn: parent
                        visible: parent.checked
                        width: 10
                        height: 10
                        radius: 5
                        color: root.markColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: entry.titleKey.length > 0 ? Texts[entry.titleKey] : entry.titleText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: entry.bold ? Font.Bold : Font.Normal
                        color: tile.titleColor
                    }
                    Label {
                        visible: text.length > 0
                        Layout.fillWidth: true
                        text: entry.subtitleKey.length > 0 ? Texts[entry.subtitleKey] : entry.subtitleText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: entry.tone === "unreachable" ? Theme.captionSmall : Theme.caption
                        color: entry.tone === "unreachable" ? root.Material.color(Material.Red) : root.Material.hintTextColor
                    }
                }
                Label {
                    objectName: "pickerNote_" + entry.value
                    visible: entry.noteKey.length > 0
                    text: entry.noteKey.length > 0 ? Texts[entry.noteKey] : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSmall
                    color: entry.tone === "unreachable" ? root.Material.color(Material.Red) : root.hubColor
                }
            }
        }
    }
    // qmllint enable unqualified
}
