// The access-server picker: "Detect automatically" (a spinner while the
// relays are measured, then inert) and one radio row per relay the slot
// knows, the one in force checked. Opens and closes with its model.
//   RelayPickerSheet { model: vm.relayPicker }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

BottomSheet {
    id: sheet
    objectName: "relayPickerSheet"

    required property RelayPickerModel model

    title: Texts.fsServerPickTitle

    onClosed: sheet.model.dismiss()

    Connections {
        target: sheet.model
        function onChanged() {
            if (sheet.model.open && !sheet.opened) sheet.open()
            else if (!sheet.model.open && sheet.opened) sheet.close()
        }
    }

    ItemDelegate {
        objectName: "relayAutoRow"
        width: parent.width
        enabled: !sheet.model.detecting
        onClicked: sheet.model.detectAutomatically()
        contentItem: RowLayout {
            spacing: Theme.spacingL
            Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon {
                    anchors.fill: parent
                    visible: !sheet.model.detecting
                    name: "wand"
                    color: Theme.primaryText
                }
                BusyIndicator {
                    anchors.fill: parent
                    visible: sheet.model.detecting
                    running: visible
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "relayAutoTitle"
                    Layout.fillWidth: true
                    text: sheet.model.detecting ? Texts.fsServerDetecting : Texts.fsServerAuto
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: !sheet.model.detecting
                    text: Texts.fsServerAutoDesc
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
            }
        }
    }

    MenuSeparator { width: parent.width }

    Label {
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        text: Texts.fsServerManualHint
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }

    // Qt 6.4's qmllint does not see this file's ids inside a delegate.
    // qmllint disable unqualified
    Repeater {
        model: sheet.model.hosts
        RadioDelegate {
            required property string modelData
            objectName: "relayRow_" + modelData
            width: parent ? parent.width : 0
            text: modelData
            checked: modelData === sheet.model.selected
            enabled: !sheet.model.detecting
            onClicked: {
                // The radio shows the stored choice, never a click alone.
                checked = Qt.binding(() => modelData === sheet.model.selected)
                sheet.model.choose(modelData)
            }
        }
    }
    // qmllint enable unqualified
}
