// The folder browser ("/folder-browser"): the active account's shared folder
// as tiles or rows (folders first, the trash last), a folder opening in
// place and a file in the file viewer. At the root the access panel and the
// share links come first, in the trash its tile. Entries are selected by a
// long press that paints across them, a mouse band over empty space, or the
// keys; the selection's bar acts on them. Each entry's menu (its button or
// a right click) opens in the system, shares, measures, copies, moves,
// renames and deletes (restores and deletes for good inside the trash).
// Moves and the selection's copies ask for their folder in the picker.
//   FolderBrowserPage { viewModel: folderBrowserModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.FileServer
import Quillon.FolderBrowser

Page {
    id: page
    objectName: "folderBrowserPage"

    required property FolderBrowserModel viewModel
    // What the open prompt, question or picker answers for.
    property var pending: null

    background: null

    function askName(title, label, initial, then) {
        page.pending = then
        prompt.title = title
        prompt.label = label
        prompt.initialText = initial
        prompt.open()
    }
    function confirmThen(text, confirmText, then) {
        page.pending = then
        confirm.text = text
        confirm.confirmText = confirmText
        confirm.open()
    }
    // Delete from the bar or the keys: the selection goes to the trash once
    // confirmed.
    function confirmDeleteSelected() {
        const paths = page.viewModel.selectedPaths
        if (paths.length === 0)
            return
        page.confirmThen(Texts.fbDeleteSelectedConfirm(paths.length), Texts.commonDelete,
                         () => page.viewModel.deleteEntries(paths))
    }

    // The shown listing (grid or rows) and its content layer.
    readonly property Flickable listView: body.listView
    // Tiles at most 130 wide with 12 between them.
    readonly property int gridColumns: Math.max(1, Math.ceil((body.width - 2 * Theme.spacingS + 12) / (130 + 12)))

    function openEntryMenu(entry, over, x, y) {
        entryMenu.entry = entry
        entryMenu.openWith(page.viewModel.entryMenuItems(entry.path), over, x, y)
    }
    function showSize(name, path) {
        sizeDialog.title = name
        sizeDialog.text = Texts.fbSizeCalculating
        sizeDialog.open()
        page.viewModel.measure(path)
    }
    function entryChosen(entry, value) {
        if (page.viewModel.entryMenuChosen(entry.path, value))
            return
        if (value === "size") {
            page.showSize(entry.name, entry.path)
        } else if (value === "move") {
            page.pickFolder(1, Texts.fbMoveHere, dir => page.viewModel.moveEntry(entry.path, dir))
        } else if (value === "rename") {
            page.askName(Texts.premiumRename, Texts.fbNameHint, entry.name,
                         name => page.viewModel.rename(entry.path, name))
        } else if (value === "delete") {
            page.confirmThen(entry.folder ? Texts.fbDeleteFolderConfirm(entry.name)
                                          : Texts.serversDeleteConfirm(entry.name),
                             Texts.commonDelete, () => page.viewModel.deleteEntries([entry.path]))
        } else if (value === "delforever") {
            page.confirmThen(Texts.fbDeleteForeverConfirm(entry.name), Texts.fbDeleteForever,
                             () => page.viewModel.deleteForever([entry.path]))
        } else if (value === "newfolder") {
            page.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "", name => page.viewModel.newFolder(name))
        }
    }
    function selectedChosen(value) {
        if (page.viewModel.selectedActionChosen(value))
            return
        const count = page.viewModel.selectedPaths.length
        if (value === "copy")
            page.pickFolder(count, Texts.miscCopy, dir => page.viewModel.transferSelected(dir, false))
        else if (value === "move")
            page.pickFolder(count, Texts.fbMoveHere, dir => page.viewModel.transferSelected(dir, true))
    }
    function deleteForeverSelected() {
        const paths = page.viewModel.selectedPaths
        if (paths.length === 0)
            return
        page.confirmThen(Texts.fbDeleteForeverSelectedConfirm(paths.length), Texts.fbDeleteForever,
                         () => page.viewModel.deleteForever(paths))
    }

    function pickFolder(count, confirmLabel, then) {
        page.pending = then
        picker.openAt(page.viewModel.rootPath, count, page.viewModel.showHidden, confirmLabel)
    }

    header: FolderBrowserBar {
        viewModel: page.viewModel
        onNewFolderAsked: page.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "",
                                       name => page.viewModel.newFolder(name))
        onDeleteForeverAsked: page.deleteForeverSelected()
        onActionsAsked: (over, x, y) => selectionMenu.openWith(page.viewModel.selectedActionItems(), over, x, y)
    }

    // The body takes the keys: the selection's first (Delete/F8, Ctrl+C,
    // Ctrl+V), then the arrows move the current entry and Enter opens it.
    FocusScope {
        id: body
        objectName: "fbBody"
        anchors.fill: parent
        focus: true

        readonly property Flickable listView: listing.item as Flickable
        readonly property int columns: page.viewModel.gridView ? page.gridColumns : 1

        Keys.onPressed: event => {
            if (page.viewModel.listKey(event.key, event.modifiers, event.isAutoRepeat)) {
                event.accepted = true
                return
            }
            const view = listing.item
            if (!view || event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter))
                return
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                if (view.currentIndex >= 0 && view.currentItem) {
                    page.viewModel.openEntry(page, view.currentItem.path)
                    event.accepted = true
                }
                return
            }
            const next = page.viewModel.movedCurrent(view.currentIndex, event.key, body.columns)
            if (next >= 0) {
                view.currentIndex = next
                view.positionViewAtIndex(next, ItemView.Contain)
                event.accepted = true
            }
        }

        Loader {
            id: listing
            objectName: "fbListing"
            anchors.fill: parent
            focus: true
            sourceComponent: page.viewModel.gridView ? gridComponent : listComponent
        }

        BusyIndicator {
            objectName: "fbLoading"
            anchors.centerIn: parent
            running: page.viewModel.loading
            visible: running
        }

        PullToRefresh {
            flickable: body.listView
            refreshing: page.viewModel.loading
            onRefresh: page.viewModel.refresh()
        }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a component.
    // qmllint disable unqualified
    // What the listing shows before its entries: at the root the access
    // panel and the share links, in the trash its tile.
    Component {
        id: rootBlocks
        Column {
            objectName: "fbRootBlocks"
            width: page.listView ? page.listView.width : 0
            spacing: Theme.spacingM
            topPadding: visible ? Theme.spacingM : 0
            bottomPadding: visible ? Theme.spacingM : 0
            leftPadding: Theme.spacingL
            rightPadding: Theme.spacingL
            visible: accessLoader.active || linksSlot.active || trashLoader.active
            height: visible ? implicitHeight : 0
            // A block that went (the panel, leaving the root) must not leave
            // its room above the entries.
            onHeightChanged: {
                const view = page.listView
                if (view && view.contentY < view.originY)
                    view.positionViewAtBeginning()
            }
            Loader {
                id: accessLoader
                // An unloaded block leaves no room (a Loader keeps its last size).
                visible: active
                objectName: "fbAccessBlockSlot"
                width: Math.min(420, parent.width - parent.leftPadding - parent.rightPadding)
                active: page.viewModel.atRoot && page.viewModel.accessBlock !== null
                sourceComponent: RemoteFolderAccessBlock {
                    model: page.viewModel.accessBlock
                    Component.onCompleted: page.viewModel.accessBlock.attach(page)
                }
            }
            // The share links panel takes this place at the root.
            Loader {
                id: linksSlot
                visible: active
                objectName: "fbShareLinksSlot"
                width: parent.width - parent.leftPadding - parent.rightPadding
                active: page.viewModel.atRoot && page.viewModel.shareLinks !== null
                sourceComponent: ShareLinksPanel {
                    model: page.viewModel.shareLinks
                }
            }
            Loader {
                id: trashLoader
                visible: active
                objectName: "fbTrashTileSlot"
                width: Math.min(420, parent.width - parent.leftPadding - parent.rightPadding)
                active: page.viewModel.inTrash && page.viewModel.accessBlock !== null
                sourceComponent: TrashTile {
                    model: page.viewModel.accessBlock
                    Component.onCompleted: page.viewModel.accessBlock.attach(page)
                }
            }
        }
    }

    // Under the entries: the hint of an empty folder or of a missing root.
    Component {
        id: hint
        Item {
            width: page.listView ? page.listView.width : 0
            readonly property bool shown: !page.viewModel.loading && page.listView !== null && page.listView.count === 0
            height: shown ? Math.max(160, page.listView ? page.listView.height - page.listView.headerItem.height : 0) : 0
            EmptyState {
                objectName: "fbEmptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spacingL, 420)
                visible: parent.shown
                icon: "folder"
                title: page.viewModel.rootPath.length > 0 ? Texts.fbEmpty : Texts.fbNoFolder
            }
        }
    }

    Component {
        id: gridComponent
        GridView {
            id: grid
            objectName: "fbGrid"
            // Tiles at most 130 wide with 12 between them; the cell holds
            // half the gap on each side.
            readonly property real inner: width - 2 * Theme.spacingS
            readonly property int columns: page.gridColumns
            clip: true
            focus: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.DragOverBounds
            leftMargin: Theme.spacingS
            rightMargin: Theme.spacingS
            cellWidth: Math.floor(inner / columns)
            cellHeight: Math.round((cellWidth - 12) / 0.82) + 12
            model: page.viewModel.listing
            header: rootBlocks
            footer: hint
            ScrollBar.vertical: ScrollBar {}
            delegate: FolderTile {
                width: grid.cellWidth
                height: grid.cellHeight
                viewModel: page.viewModel
                contentLayer: grid.contentItem
                pageItem: page
                current: GridView.isCurrentItem && body.activeFocus
                onMenuAsked: (over, x, y) => page.openEntryMenu({path: path, name: name, folder: folder}, over, x, y)
            }
            BandArea {
                parent: grid.contentItem
                view: grid
                viewModel: page.viewModel
                onPressedHere: body.forceActiveFocus()
                onMenuAsked: (x, y) => emptyMenu.openWith(page.viewModel.emptyAreaMenuItems(), this, x, y)
            }
            SelectionBand { objectName: "fbBand"; parent: grid.contentItem; viewModel: page.viewModel }
        }
    }
    Component {
        id: listComponent
        ListView {
            id: list
            objectName: "fbList"
            readonly property int columns: 1
            clip: true
            focus: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.DragOverBounds
            model: page.viewModel.listing
            header: rootBlocks
            footer: hint
            ScrollBar.vertical: ScrollBar {}
            delegate: FolderRow {
                width: list.width
                viewModel: page.viewModel
                contentLayer: list.contentItem
                pageItem: page
                current: ListView.isCurrentItem && body.activeFocus
                onMenuAsked: (over, x, y) => page.openEntryMenu({path: path, name: name, folder: folder}, over, x, y)
                onShareAsked: page.viewModel.shareSheetRequested(path)
            }
            BandArea {
                parent: list.contentItem
                view: list
                viewModel: page.viewModel
                onPressedHere: body.forceActiveFocus()
                onMenuAsked: (x, y) => emptyMenu.openWith(page.viewModel.emptyAreaMenuItems(), this, x, y)
            }
            SelectionBand { objectName: "fbBand"; parent: list.contentItem; viewModel: page.viewModel }
        }
    }
    // qmllint enable unqualified

    EntryMenu {
        id: entryMenu
        objectName: "fbEntryMenu"
        property var entry: null
        onChosen: value => {
            if (entry)
                page.entryChosen(entry, value)
        }
    }
    EntryMenu {
        id: emptyMenu
        objectName: "fbEmptyAreaMenu"
        onChosen: value => page.entryChosen({path: "", name: "", folder: false}, value)
    }
    EntryMenu {
        id: selectionMenu
        objectName: "fbSelectionMenu"
        onChosen: value => page.selectedChosen(value)
    }

    // Files dropped from other programs are copied in, in order, each under
    // a free name.
    FileDropTarget {
        objectName: "fbDropTarget"
        anchors.fill: parent
        acceptsFiles: !page.viewModel.inTrash && !page.viewModel.loading
        onFilesDropped: paths => page.viewModel.dropFiles(paths)
    }

    RoundButton {
        objectName: "fbAddButton"
        visible: page.viewModel.rootPath.length > 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        width: 56
        height: 56
        highlighted: true
        Material.accent: Theme.primary
        Accessible.name: Texts.fbAddFiles
        ToolTip.visible: hovered
        ToolTip.text: Texts.fbAddFiles
        contentItem: Icon { name: "add"; color: Theme.textOnPrimary }
        onClicked: addSheet.open()
    }

    FolderAddSheet {
        id: addSheet
        onAnswered: key => {
            if (key)
                page.viewModel.captureSheet.choose(key)
        }
    }

    Connections {
        target: page.viewModel.captureSheet
        function onNewFolderAsked() {
            page.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "", name => page.viewModel.newFolder(name))
        }
    }

    TextPromptDialog {
        id: prompt
        objectName: "fbNamePrompt"
        okText: Texts.wcCreate
        submitOnEnter: true
        onAnswered: value => {
            const then = page.pending
            page.pending = null
            if (then && value !== undefined && value.length > 0)
                then(value)
        }
    }

    ModalDialog {
        id: confirm
        objectName: "fbConfirm"
        destructive: true
        cancelText: Texts.commonCancel
        onAnswered: value => {
            const then = page.pending
            page.pending = null
            if (then && value)
                then()
        }
    }

    ModalDialog {
        id: sizeDialog
        objectName: "fbSizeDialog"
        confirmText: Texts.commonOk
    }

    Connections {
        target: page.viewModel
        // Another folder starts at its top.
        function onLocationChanged() {
            // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
            Qt.callLater(() => { // qmllint disable type
                if (page.listView)
                    page.listView.positionViewAtBeginning()
            })
        }
        function onSelectionMenuRequested(point) {
            if (page.listView)
                selectionMenu.openWith(page.viewModel.selectedActionItems(), page.listView.contentItem, point.x, point.y)
        }
        function onRenameRequested(path, name) {
            page.askName(Texts.premiumRename, Texts.fbNameHint, name, typed => page.viewModel.rename(path, typed))
        }
        function onDeleteSelectedRequested() {
            page.confirmDeleteSelected()
        }
        function onSizeReady(path, sizeText, files, folder) {
            sizeDialog.text = folder ? Texts.fbFolderSizeValue(sizeText, files) : Texts.fbSizeValue(sizeText)
        }
    }

    SharePickFolderPage {
        id: picker
        onAnswered: dir => {
            const then = page.pending
            page.pending = null
            if (then)
                then(dir)
        }
    }

    ScreenOutlet {
        objectName: "fbSnackBar"
        channel: page.viewModel.screen
    }

    Component.onCompleted: {
        // The share sheet opens from entry menus as well as from the panel.
        page.viewModel.attachPage(page)
        page.viewModel.start()
    }
}
