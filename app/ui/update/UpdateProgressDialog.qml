// The progress of an update: "Updating to <version>", what happens now and a
// bar that follows the download (moving without an amount while the size is
// unknown and once the installer runs). Modal, and nothing the user does
// closes it: the code that started the update closes it on an error.
//   Made by startWindowsUpdate (update_progress.h) with its viewModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Ui

Dialog {
    id: root
    objectName: "updateProgressDialog"

    property var viewModel: null

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    title: viewModel ? Texts.miscUpdateToVersion(viewModel.versionName) : ""

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            objectName: "updateStatus"
            Layout.fillWidth: true
            text: root.viewModel && root.viewModel.installing ? Texts.miscInstallingRestart
                                                                : Texts.miscDownloadingUpdateEllipsis
            wrapMode: Text.Wrap
        }
        ProgressBar {
            objectName: "updateProgressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            indeterminate: root.viewModel ? root.viewModel.indeterminate : true
            value: root.viewModel ? Math.min(root.viewModel.progress, 1) : 0
        }
    }
}
