// The file viewer's content: the kit's ViewerPager over a FileViewerModel,
// each file on a FilePage. FileViewer.qml shows it over the whole window.
//   FileViewerView { anchors.fill: parent; viewModel: vm; onClosed: popup.close() }
import QtQuick
import Quillon.Ui
import Quillon.FileViewer

ViewerPager {
    id: root
    objectName: "fileViewer"

    required property FileViewerModel viewModel

    signal closed()

    pager: viewModel.pager
    pagingLocked: viewModel.pagingLocked
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    page: Component {
        FilePage { viewModel: root.viewModel }
    }
    onShareRequested: path => viewModel.share(path)
    onDeleteConfirmed: path => viewModel.deleteFile(path)
    onCloseRequested: root.closed()

    Connections {
        target: root.viewModel
        function onCloseRequested() { root.closed() }
    }
}
