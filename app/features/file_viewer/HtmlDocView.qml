// A page of HTML on white, scrollable and selectable, black text at 87 %;
// a spinner while `document` loads, a struck-through globe when it could
// not be had. Only pictures inside the page (data: URIs) are shown: the
// view never fetches anything (HtmlDocument, offlineHtml).
//   HtmlDocView { document: HtmlDocument { path: "/home/u/Shared/page.mht" } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.FileViewer

Rectangle {
    id: root
    objectName: "htmlDocView"

    property HtmlDocument document

    readonly property bool ready: document !== null && document.status === HtmlDocument.Ready

    color: ready ? "white" : "black"

    BusyIndicator {
        objectName: "htmlLoading"
        anchors.centerIn: parent
        running: root.document !== null && root.document.status === HtmlDocument.Loading
        visible: running
        Material.theme: Material.Dark
    }

    GlobeOffIcon {
        objectName: "htmlUnavailable"
        anchors.centerIn: parent
        width: 96
        height: 96
        visible: root.document === null || root.document.status === HtmlDocument.Unavailable
        color: Qt.rgba(1, 1, 1, 0.54)
    }

    Flickable {
        id: scroll
        objectName: "htmlScroll"
        anchors.fill: parent
        visible: root.ready
        clip: true
        contentWidth: width
        contentHeight: page.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { objectName: "htmlScrollBar" }

        TextEdit {
            id: page
            objectName: "htmlText"
            width: scroll.width
            textFormat: TextEdit.RichText
            text: root.ready ? root.document.html : ""
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Qt.rgba(0, 0, 0, 0.87)
            Binding on font.pixelSize {
                when: root.document !== null
                value: root.document.pixelSize
            }
            leftPadding: 16
            rightPadding: 16
            topPadding: 16
            bottomPadding: 16
        }
    }
}
