// The default camera: the system default first, then each camera by lens
// and name; the stored one is marked. A choice answers its name ("" for the
// system default); dismissing answers nothing.
//   CameraDialog { cameras: vm.cameraChoices(); current: vm.defaultCamera
//                  onAnswered: name => vm.chooseCamera(name) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: dialog
    objectName: "cameraDialog"

    property var cameras: []
    property string current

    preferredWidth: 400
    title: Texts.settingsDefaultCamera

    function choose(name) { answered(name); close() }

    ColumnLayout {
        width: parent.width
        spacing: 0
        RadioButton {
            objectName: "cameraSystem"
            Layout.fillWidth: true
            text: Texts.settingsDefaultCameraSystem
            checked: dialog.current === ""
            onClicked: dialog.choose("")
        }
        Repeater {
            model: dialog.cameras
            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            RadioButton {
                id: entry
                required property int index
                required property var modelData
                objectName: "camera_" + entry.index
                Layout.fillWidth: true
                text: entry.modelData.label
                checked: dialog.current === entry.modelData.name
                onClicked: dialog.choose(entry.modelData.name)
            }
            // qmllint enable unqualified
        }
        Label {
            objectName: "cameraNone"
            visible: dialog.cameras.length === 0
            Layout.leftMargin: 12
            Layout.topMargin: 8
            text: Texts.cameraNone
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
        }
    }
}
