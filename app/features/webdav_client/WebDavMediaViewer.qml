// The remote gallery over the whole window (awaited with
// showWebDavMediaViewer): the kit's pager over the folder's pictures,
// drawings, videos, texts and pages, each on a WebDavMediaPage; closes on
// Back, Escape, or when its last item was deleted.
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.WebDavClient

Popup {
    id: root
    objectName: "webDavGalleryPopup"

    required property WebDavMediaViewerModel viewModel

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

    contentItem: ViewerPager {
        id: pager
        objectName: "webDavGallery"
        pager: root.viewModel.pager
        pagingLocked: root.viewModel.pagingLocked
        shareShown: false
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        page: Component {
            WebDavMediaPage { viewModel: root.viewModel }
        }
        onDeleteConfirmed: href => root.viewModel.deleteItem(href)
        onCloseRequested: root.answer(true)

        Connections {
            target: root.viewModel
            function onCloseRequested() { root.answer(true) }
        }
    }

    onOpened: pager.forceActiveFocus()
}
