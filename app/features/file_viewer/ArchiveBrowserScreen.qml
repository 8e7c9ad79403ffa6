// A look inside a ZIP or tar-family archive without unpacking it: the
// folders and files of one level, folders first; a folder steps in, Back
// steps out and at the top closes the screen (`closeRequested`); a file is
// taken out into a private temporary folder and handed to `fileOpener`
// (FileOpener). Read-only.
//   ArchiveBrowserScreen { path: "/home/u/Shared/photos.zip"; fileOpener: opener
//                          onCloseRequested: pager.closeArchive() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.FileViewer

Page {
    id: root
    objectName: "archiveBrowserScreen"

    property string path
    // `title` (the page's own) is the archive's name unless set.
    title: path.substring(path.lastIndexOf("/") + 1)
    property var fileOpener: null
    // A page of the file viewer: the viewer's bar already has the name and
    // Back, so at the top level this page shows no bar of its own and
    // leaves Escape and Back to the viewer.
    property bool embedded: false
    readonly property bool atTop: archive.prefix.length === 0

    signal closeRequested()

    // Back: up one level, or away at the top.
    function back() {
        if (!archive.goUp()) root.closeRequested()
    }

    function _fmtSize(n) { return FileViewText.fmtSize(n) }

    // Its own surface in the theme's colours, also where a dark viewer
    // hosts it as a page.
    background: Rectangle { color: Theme.surface }

    focus: true
    Keys.onEscapePressed: event => {
        event.accepted = !(root.embedded && root.atTop)
        if (event.accepted)
            root.back()
    }
    Keys.onBackPressed: event => {
        event.accepted = !(root.embedded && root.atTop)
        if (event.accepted)
            root.back()
    }

    ArchiveBrowserModel {
        id: archive
        objectName: "archiveModel"
        path: root.path
        fileOpener: root.fileOpener
        onOpenFailed: snackBar.show(Texts.fbOpenFailed)
    }

    header: AppBar {
        visible: !root.embedded || !root.atTop
        title: archive.prefix.length > 0 ? root.title + "/" + archive.prefix : root.title
        titleObjectName: "archiveTitle"
        canGoBack: true
        reserveAccountButton: false
        onBack: root.back()
    }

    BusyIndicator {
        objectName: "archiveLoading"
        anchors.centerIn: parent
        running: archive.loading || archive.opening
        visible: running
        z: 1
    }

    Label {
        objectName: "archiveFailed"
        anchors.centerIn: parent
        visible: !archive.loading && archive.failed
        text: Texts.fbOpenFailed
        color: Theme.foreground
        font.pixelSize: Theme.body
    }

    Label {
        objectName: "archiveEmpty"
        anchors.fill: parent
        anchors.margins: 32
        visible: !archive.loading && !archive.failed && archive.folders.length === 0 && archive.files.length === 0
        text: Texts.fbEmpty
        color: Theme.foregroundMuted
        font.pixelSize: Theme.body
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "archiveList"
        // The reading width, centred, on a wide window.
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, Theme.readingWidth)
        visible: !archive.loading && !archive.failed
        clip: true
        ScrollBar.vertical: ScrollBar { }
        model: archive.folders.length + archive.files.length
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: ListRow {
            id: row
            required property int index
            readonly property bool isFolder: index < archive.folders.length
            readonly property var file: isFolder ? null : archive.files[index - archive.folders.length]
            objectName: isFolder ? "archiveFolder_" + archive.folders[index] : "archiveFile_" + file.name
            width: ListView.view.width
            title: isFolder ? archive.folders[index] : file.name
            subtitle: isFolder ? "" : file.size
            chevron: isFolder
            leading: Icon {
                name: row.isFolder ? "folder" : "file"
                color: row.isFolder ? Theme.primary : Theme.foregroundMuted
                width: 24
                height: 24
            }
            onClicked: {
                if (row.isFolder) archive.enter(archive.folders[row.index])
                else archive.openEntry(row.file.entry)
            }
        }
    }

    SnackBar {
        id: snackBar
    }
}
