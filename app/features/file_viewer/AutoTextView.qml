// The file viewer's page for files of no known kind: the file as text
// (first 1 MiB) unless its content looks binary or cannot be read; then the
// `fallback` component.
//   AutoTextView { path: file; fallback: noPreview; linkOpener: opener }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.FileViewer

Rectangle {
    id: root
    objectName: "autoTextView"

    property string path
    property Component fallback
    property var linkOpener: null

    color: "black"

    TextFileLoader {
        id: loader
        path: root.path
        detectBinary: true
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

    Loader {
        objectName: "fallbackLoader"
        anchors.fill: parent
        active: loader.status === TextFileLoader.Fallback
        sourceComponent: root.fallback
    }
}
