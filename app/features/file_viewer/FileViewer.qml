// The file viewer over the whole window (awaited with showFileViewer):
// pages through the files of a folder, each by its kind; closes on Back,
// Escape, or when its last file was deleted.
//   co_await showFileViewer(page, {files, index, onDelete, ...});
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.FileViewer

Popup {
    id: root
    objectName: "fileViewerPopup"

    required property FileViewerModel viewModel

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    // Escape is the pager's key: it closes, the popup itself does not.
    closePolicy: Popup.NoAutoClose

    background: Rectangle { color: Theme.viewerBackground }

    contentItem: FileViewerView {
        id: view
        viewModel: root.viewModel
        onClosed: root.answer(true)
    }

    onOpened: view.forceActiveFocus()
}
