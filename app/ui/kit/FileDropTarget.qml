// Accepts files dropped from other programs over its whole area: anything
// dragged that carries file addresses is taken as a copy (never a move; the
// sender keeps its files), and `filesDropped` gets their local paths in the
// order of the dragged items; a drag of only text or addresses that are
// not local files is refused and gives nothing, and so is a drag that
// started in this program (FileDragSource). While such a drag hovers,
// the content is covered by a tint in the primary colour.
//   FileDropTarget { anchors.fill: parent; onFilesDropped: paths => vm.dropFiles(paths)
//                    ListView { anchors.fill: parent } }
import QtQuick

DropArea {
    id: root
    objectName: "fileDropTarget"

    // Off: nothing is accepted (the browsers turn it off in the trash).
    property bool acceptsFiles: true
    readonly property bool hovering: root.containsDrag && root.acceptsFiles && root._offersFiles
    property bool _offersFiles: false

    signal filesDropped(var paths)

    // The local paths among dropped addresses, in order.
    function localPaths(urls) {
        const out = []
        for (let i = 0; i < urls.length; ++i) {
            const text = urls[i].toString()
            if (!text.startsWith("file://"))
                continue
            // "file:///a%20b" and "file://localhost/a%20b" alike.
            let rest = text.substring("file://".length)
            if (rest.startsWith("localhost/"))
                rest = rest.substring("localhost".length)
            if (!rest.startsWith("/"))
                continue
            try {
                out.push(decodeURIComponent(rest))
            } catch (e) {
                // A malformed address gives nothing.
            }
        }
        return out
    }

    keys: ["text/uri-list"]

    // A drag that started in this program (a tile dragged and let go on
    // its own page) has a source; taking it would copy the files into the
    // folder they came from. Only other programs' drags are taken.
    onEntered: drag => {
        root._offersFiles = root.acceptsFiles && !drag.source && root.localPaths(drag.urls).length > 0
        if (root._offersFiles) {
            drag.accepted = true
            drag.action = Qt.CopyAction
        } else {
            drag.accepted = false
        }
    }
    onExited: root._offersFiles = false
    onDropped: drop => {
        const ok = root._offersFiles
        root._offersFiles = false
        if (!ok)
            return
        const paths = root.localPaths(drop.urls)
        if (paths.length === 0)
            return
        drop.action = Qt.CopyAction
        drop.accept()
        root.filesDropped(paths)
    }

    // The hover tint: above the content, not taking pointer events.
    Rectangle {
        objectName: "fileDropHighlight"
        z: 1000
        anchors.fill: parent
        visible: root.hovering
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
        border.width: 2
        border.color: Theme.primary
    }
}
