// The recording dialog of the capture sheets: it records from the moment
// it opens (a red microphone, the time, "Recording…"), and answers the
// recording's temporary path by "Stop and save", nothing by Cancel. A
// press outside does not close it. Without a microphone it says so and
// offers Cancel alone.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Capture

DialogBase {
    id: root
    objectName: "voiceRecorderDialog"

    required property VoiceRecorderDialogModel viewModel

    preferredWidth: 360
    dismissable: false

    Connections {
        target: root.viewModel
        function onFinished(path) { root.answer(path.length > 0 ? path : undefined) }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingM
        Label {
            objectName: "voiceNoMic"
            Layout.fillWidth: true
            visible: root.viewModel.noMic
            text: Texts.wcVoiceNoMic
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Icon {
            Layout.alignment: Qt.AlignHCenter
            visible: !root.viewModel.noMic
            implicitWidth: 48
            implicitHeight: 48
            name: "mic"
            color: Theme.error
        }
        Label {
            objectName: "voiceElapsed"
            Layout.alignment: Qt.AlignHCenter
            visible: !root.viewModel.noMic
            text: root.viewModel.elapsedText
            textFormat: Text.PlainText
            font.pixelSize: Theme.headline
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: !root.viewModel.noMic
            text: Texts.wcVoiceRecording
            textFormat: Text.PlainText
            color: root.Material.secondaryTextColor
        }
    }

    // Without a microphone Cancel stands alone at the end.
    footer: root.viewModel.noMic ? noMicButtons : recordingButtons

    property DialogButtonBox noMicButtons: DialogButtonBox {
        Button {
            objectName: "voiceNoMicCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.answer(undefined)
        }
    }

    property DialogButtonBox recordingButtons: DialogButtonBox {
        Button {
            objectName: "voiceCancel"
            text: Texts.commonCancel
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.viewModel.cancel()
        }
        Button {
            objectName: "voiceStopSave"
            enabled: !root.viewModel.starting
            highlighted: true
            text: Texts.wcVoiceStopSave
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: root.viewModel.stopSave()
            contentItem: RowLayout {
                spacing: Theme.spacingS
                Icon {
                    implicitWidth: 18
                    implicitHeight: 18
                    name: "stop"
                    color: Theme.textOnPrimary
                }
                Label {
                    text: Texts.wcVoiceStopSave
                    textFormat: Text.PlainText
                    color: Theme.textOnPrimary
                    font.weight: Font.Medium
                    font.capitalization: Font.AllUppercase
                }
            }
        }
    }

    onOpened: root.viewModel.start()
}
