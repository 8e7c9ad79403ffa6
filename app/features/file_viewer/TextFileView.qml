// The file viewer's page for text names: the first 1 MiB of the file (with
// a note when cut), or the failure text, in the text panel. Links open
// through `linkOpener` (LinkOpener).
//   TextFileView { path: "/home/u/Shared/notes.txt"; linkOpener: opener }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.FileViewer

Rectangle {
    id: root
    objectName: "textFileView"

    property string path
    property var linkOpener: null

    color: "black"

    TextFileLoader {
        id: loader
        path: root.path
    }

    BusyIndicator {
        objectName: "textLoading"
        anchors.centerIn: parent
        running: loader.status === TextFileLoader.Loading
        visible: running
        Material.theme: Material.Dark
    }

    TextFileBody {
        anchors.fill: parent
        visible: loader.status === TextFileLoader.Ready
        text: loader.text
        name: loader.fileName
        onOpenLink: url => { if (root.linkOpener) root.linkOpener.open(url) }
    }
}
