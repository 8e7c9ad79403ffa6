// The camera over the whole window, white on black: the app bar (close,
// which finishes; the camera switch when there are several), the preview
// at the camera's aspect ratio (or the message that there is no camera or
// that it could not be opened, or a progress indicator while it opens), a
// badge with the recording's time, and the bottom bar: the shots so far,
// the shutter, the record button and Done. Every way out finishes, so what
// was taken is always handed back (a running video is stored first).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Capture

Popup {
    id: root
    objectName: "cameraCapture"

    required property CameraCaptureModel viewModel

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    Connections {
        target: root.viewModel
        function onFinished(shots) { root.answer(shots) }
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    Material.theme: Material.Dark
    Material.accent: Theme.primary

    background: Rectangle { color: "black" }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onEscapePressed: root.viewModel.finish()
        AppBar {
            Layout.fillWidth: true
            title: Texts.cameraTitle
            titleObjectName: "cameraTitle"
            backObjectName: "cameraClose"
            canGoBack: true
            reserveAccountButton: false
            foreground: "white"
            onBack: root.viewModel.finish()
            AppBarAction {
                objectName: "cameraSwitch"
                visible: root.viewModel.canSwitch || root.viewModel.recording
                enabled: root.viewModel.canSwitch
                iconName: "cameraSwitch"
                tip: Texts.cameraSwitch
                tint: "white"
                onClicked: root.viewModel.switchCamera()
            }
        }
        Item {
            id: viewArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real ratio: root.width > root.height ? root.viewModel.aspectRatio
                                                                    : 1 / root.viewModel.aspectRatio
            Label {
                objectName: "cameraMessage"
                anchors.centerIn: parent
                visible: root.viewModel.error.length > 0
                text: root.viewModel.error === "none" ? Texts.cameraNone : Texts.cameraOpenFailed
                textFormat: Text.PlainText
                color: "white"
            }
            BusyIndicator {
                objectName: "cameraOpening"
                anchors.centerIn: parent
                running: visible
                visible: root.viewModel.error.length === 0 && !root.viewModel.ready
            }
            CameraPreview {
                id: preview
                objectName: "cameraPreview"
                anchors.centerIn: parent
                visible: root.viewModel.ready
                width: Math.min(parent.width, parent.height * viewArea.ratio)
                height: width / viewArea.ratio
                Component.onCompleted: root.viewModel.attachPreview(preview)
            }
            Rectangle {
                objectName: "cameraRecordingBadge"
                visible: root.viewModel.recording
                anchors.top: parent.top
                anchors.topMargin: Theme.spacingM
                anchors.horizontalCenter: parent.horizontalCenter
                width: badgeRow.implicitWidth + 2 * Theme.spacingM
                height: badgeRow.implicitHeight + Theme.spacingS
                radius: height / 2
                color: Theme.scrim
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: Theme.spacingS
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        radius: 5
                        color: "red"
                    }
                    Label {
                        objectName: "cameraElapsed"
                        text: root.viewModel.elapsedText
                        textFormat: Text.PlainText
                        color: "white"
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingL
            spacing: Theme.spacingL
            Label {
                objectName: "cameraShotCount"
                Layout.preferredWidth: 80
                text: root.viewModel.shotCount > 0 ? "🖼 " + root.viewModel.shotCount : ""
                textFormat: Text.PlainText
                color: "white"
            }
            Item { Layout.fillWidth: true }
            RoundButton {
                objectName: "cameraShutter"
                implicitWidth: 72
                implicitHeight: 72
                enabled: root.viewModel.ready && !root.viewModel.taking && !root.viewModel.recording
                opacity: enabled ? 1 : 0.4
                Material.background: "white"
                contentItem: Item {
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 40
                        height: 40
                        running: root.viewModel.taking
                        visible: running
                    }
                }
                onClicked: root.viewModel.shoot()
            }
            RoundButton {
                objectName: "cameraRecord"
                implicitWidth: 56
                implicitHeight: 56
                enabled: root.viewModel.ready && !root.viewModel.taking
                opacity: enabled ? 1 : 0.4
                Material.background: root.viewModel.recording ? "red" : Qt.rgba(1, 1, 1, 0.2)
                contentItem: Icon {
                    name: root.viewModel.recording ? "stop" : "videocam"
                    color: "white"
                }
                onClicked: root.viewModel.toggleRecord()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cameraDone"
                Layout.preferredWidth: 80
                text: Texts.commonDone
                flat: true
                Material.foreground: "white"
                onClicked: root.viewModel.finish()
            }
        }
    }

    onOpened: root.viewModel.start()
}
