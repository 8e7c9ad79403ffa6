// What the split-tunnel screen shows while it is on: the two mode cards, the
// chosen programs (or the empty hint) and the button that asks for the
// program picker (`pickerRequested`, after the view-model's `openPicker`).
//   SplitOnBody { viewModel: page.viewModel; onPickerRequested: picker.open() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

ColumnLayout {
    id: root
    objectName: "splitEnabledBody"

    required property SplitTunnelModel viewModel
    readonly property var packageList: viewModel.packages

    signal pickerRequested()

    spacing: 10

    RowLayout {
        id: modeRow
        Layout.fillWidth: true
        spacing: 10
        readonly property real cardHeight: Math.max(excludeCard.implicitHeight, includeCard.implicitHeight)
        SplitModeCard {
            id: excludeCard
            objectName: "modeCard_exclude"
            viewModel: root.viewModel
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: modeRow.cardHeight
            mode: "exclude"
            glyph: "minusCircle"
            title: Texts.miscModeExcludeTitle
            description: Texts.miscModeExcludeDesc
        }
        SplitModeCard {
            id: includeCard
            objectName: "modeCard_include"
            viewModel: root.viewModel
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: modeRow.cardHeight
            mode: "include"
            glyph: "plusCircle"
            title: Texts.miscModeIncludeTitle
            description: Texts.miscModeIncludeDesc
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: root.Material.dividerColor }

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "splitAppsCount"
            Layout.fillWidth: true
            text: Texts.miscAppsCount(root.packageList.length)
            textFormat: Text.PlainText
            font.weight: Font.Medium
        }
        Button {
            objectName: "splitClearButton"
            visible: root.packageList.length > 0
            flat: true
            onClicked: root.viewModel.clear()
            contentItem: Row {
                spacing: 6
                Icon { name: "clearAll"; color: root.Material.accent; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                Label { text: Texts.miscClear; textFormat: Text.PlainText; color: root.Material.accent; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ListView {
            objectName: "splitSelectedList"
            anchors.fill: parent
            visible: root.packageList.length > 0
            clip: true
            model: root.packageList
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            delegate: ItemDelegate {
                id: entry
                required property string modelData
                objectName: "splitApp_" + modelData
                width: ListView.view.width
                height: 56
                leftPadding: 4
                rightPadding: 0
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { packageName: entry.modelData; viewModel: root.viewModel }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    ToolButton {
                        objectName: "splitRemove_" + entry.modelData
                        onClicked: root.viewModel.removePackage(entry.modelData)
                        contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 22; height: 22; name: "minusCircle"; color: root.Material.color(Material.Red) } }
                    }
                }
            }
            // qmllint enable unqualified
        }

        ColumnLayout {
            objectName: "splitEmptyApps"
            visible: root.packageList.length === 0
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 360)
            spacing: 8
            Icon {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 52
                implicitHeight: 52
                name: "apps"
                color: Theme.tint(root.Material.hintTextColor, 0.45)
                strokeWidth: 1.5
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts.miscEmptyListTitle
                textFormat: Text.PlainText
                font.weight: Font.Medium
            }
            Label {
                objectName: "splitEmptyHint"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.viewModel.mode === "include"
                      ? Texts.miscEmptyIncludeHint : Texts.miscEmptyExcludeHint
                textFormat: Text.PlainText
                color: Theme.foregroundMuted
            }
        }
    }

    Button {
        objectName: "splitSelectAppsButton"
        Layout.fillWidth: true
        highlighted: true
        onClicked: {
            root.viewModel.openPicker()
            root.pickerRequested()
        }
        contentItem: Item {
            implicitHeight: 24
            Row {
                anchors.centerIn: parent
                spacing: 8
                Icon { name: "add"; color: Theme.textOnPrimary; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: Texts.miscSelectApps
                    textFormat: Text.PlainText
                    color: Theme.textOnPrimary
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
