// The program picker of the split-tunnel screen: the kit's bottom sheet
// (85 % of the window, its handle drags it between 50 and 95 %) over
// the view-model's `picker`. Done stores the selection; closing it any other
// way stores nothing.
//   AppPickerSheet { id: picker; viewModel: splitTunnelModel }  ... picker.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts
import Quillon.Tv

BottomSheet {
    id: sheet
    objectName: "appPickerSheet"

    property var viewModel: null
    readonly property var picker: viewModel !== null ? viewModel.picker : null
    property bool finished: false

    heightFraction: 0.85
    resizable: true

    onAboutToShow: {
        finished = false
        heightFraction = 0.85
        search.text = ""
    }
    onOpened: doneButton.forceActiveFocus()
    onClosed: {
        if (!finished && viewModel !== null) viewModel.closePicker(false)
    }

    function finish() {
        finished = true
        viewModel.closePicker(true)
        close()
    }

    ColumnLayout {
        x: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        height: parent.height - Theme.spacingS
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "pickerSelectedCount"
                Layout.fillWidth: true
                text: Texts.miscSelectedCount(sheet.picker !== null ? sheet.picker.selectedCount : 0)
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyLarge
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Button {
                objectName: "pickerDeselectAll"
                visible: sheet.picker !== null && sheet.picker.selectedCount > 0
                flat: true
                text: Texts.miscDeselectAll
                onClicked: sheet.picker.deselectAll()
            }
            Button {
                id: doneButton
                objectName: "pickerDone"
                flat: true
                highlighted: true
                text: Texts.familyDone
                onClicked: sheet.finish()
            }
        }

        TextField {
            id: search
            objectName: "pickerSearch"
            Layout.fillWidth: true
            placeholderText: Texts.miscSearch
            leftPadding: 40
            onTextEdited: if (sheet.picker !== null) sheet.picker.query = text
            Keys.onPressed: event => event.accepted = TvFocus.arrowFocusNav(this, event.key)
            Icon {
                name: "search"
                color: Theme.foregroundMuted
                width: 20
                height: 20
                x: 10
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Button {
            objectName: "pickerAddFromComputer"
            Layout.fillWidth: true
            flat: false
            Material.background: "transparent"
            onClicked: sheet.picker.pickFromDisk()
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: "transparent"
                border.width: 1
                border.color: sheet.Material.dividerColor
            }
            contentItem: Item {
                implicitHeight: 24
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon { name: "folder"; color: sheet.Material.accent; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        text: Texts.miscAddFromComputer
                        textFormat: Text.PlainText
                        color: sheet.Material.accent
                        font.weight: Font.Medium
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "pickerLoading"
                visible: sheet.picker !== null && sheet.picker.status === "loading"
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label { text: Texts.miscAnalyzingApps; textFormat: Text.PlainText; color: sheet.Material.hintTextColor }
            }
            Label {
                objectName: "pickerFailed"
                visible: sheet.picker !== null && sheet.picker.status === "failed"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.picker !== null ? Texts.miscLoadFailed(sheet.picker.errorText) : ""
                textFormat: Text.PlainText
            }
            Label {
                objectName: "pickerNothingFound"
                visible: sheet.picker !== null && sheet.picker.status === "ready" && sheet.picker.noRows
                anchors.centerIn: parent
                text: Texts.miscNothingFound
                textFormat: Text.PlainText
                color: Theme.foregroundMuted
            }
            ListView {
                objectName: "pickerList"
                anchors.fill: parent
                visible: sheet.picker !== null && sheet.picker.status === "ready" && !sheet.picker.noRows
                clip: true
                model: sheet.picker
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }
                // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                // qmllint disable unqualified
                delegate: ItemDelegate {
                    id: row
                    required property var model
                    objectName: "pickerRow_" + row.model.packageName
                    width: ListView.view.width
                    height: 60
                    leftPadding: 4
                    rightPadding: 0
                    onClicked: sheet.picker.setChecked(row.model.packageName, !row.model.checked)
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { packageName: row.model.packageName; viewModel: sheet.viewModel }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: row.model.appName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.model.packageName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.caption
                                color: Theme.foregroundMuted
                            }
                        }
                        CheckBox {
                            objectName: "pickerCheck_" + row.model.packageName
                            checked: row.model.checked
                            onToggled: sheet.picker.setChecked(row.model.packageName, checked)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
