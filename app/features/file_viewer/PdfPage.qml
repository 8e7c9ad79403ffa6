// The viewer's page for a PDF: its pages on white, side by side, one at a
// time (PdfFile over the one PDF layer); a large PDF icon when the file
// cannot be opened or drawn.
//   PdfPage { path: "/home/u/Shared/report.pdf" }
import QtQuick
import Quillon.Ui
import Quillon.FileViewer

Rectangle {
    id: root
    objectName: "pdfPage"

    property string path
    readonly property bool failed: pdf.failed

    color: pdf.ready && !failed ? Theme.viewerPaper : Theme.viewerBackground

    PdfFile {
        id: pdf
        path: root.path
    }

    ListView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        visible: pdf.ready && !root.failed
        clip: true
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: pdf.ready ? pdf.pageCount : 0
        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        delegate: PdfPageImage {
            required property int index
            objectName: "pdfPageImage"
            width: ListView.view.width
            height: ListView.view.height
            file: pdf
            page: index
        }
    }

    Icon {
        objectName: "pdfUnavailable"
        anchors.centerIn: parent
        width: 96
        height: 96
        visible: root.failed
        name: "pdf"
        color: Theme.viewerDimForeground
    }
}
