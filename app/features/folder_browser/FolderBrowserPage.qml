// The folder browser ("/folder-browser"): the active account's shared folder
// as plain rows (folders first, the trash last), a folder opening in place
// and a file in the file viewer; the app bar goes up and makes folders and
// pastes; each row's menu renames, moves, copies to the clipboard, measures
// and deletes (restores and deletes for good inside the trash). Moves and
// the selection's copies ask for their folder in the destination picker.
//   FolderBrowserPage { viewModel: folderBrowserModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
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

    function pickFolder(count, confirmLabel, then) {
        page.pending = then
        picker.openAt(page.viewModel.rootPath, count, page.viewModel.showHidden, confirmLabel)
    }

    header: AppBar {
        title: page.viewModel.atRoot ? Texts.helpFolderTitle : page.viewModel.title
        canGoBack: !page.viewModel.atRoot || Navigator.canGoBack
        onBack: {
            if (!page.viewModel.onBack())
                Navigator.pop()
        }
        AppBarAction {
            objectName: "fbNewFolderAction"
            iconName: "add"
            tip: Texts.fbNewFolder
            visible: !page.viewModel.inTrash
            onClicked: page.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "",
                                    name => page.viewModel.newFolder(name))
        }
        AppBarAction {
            objectName: "fbPasteAction"
            iconName: "clipboard"
            tip: Texts.wcPaste
            visible: !page.viewModel.inTrash
            onClicked: page.viewModel.paste()
        }
        AppBarAction {
            objectName: "fbOpenFolderAction"
            iconName: "openInNew"
            tip: Texts.fbOpenFolder
            onClicked: page.viewModel.openCurrentDirInSystem()
        }
        AppBarAction {
            objectName: "fbShortcutAction"
            iconName: "app"
            tip: Texts.fbCreateDesktopShortcut
            visible: !page.viewModel.atRoot && !page.viewModel.inTrash
            onClicked: page.viewModel.createDesktopShortcut()
        }
        AppBarAction {
            objectName: "fbRefreshAction"
            iconName: "refresh"
            tip: Texts.homeRefresh
            onClicked: page.viewModel.refresh()
        }
    }

    BusyIndicator {
        objectName: "fbLoading"
        anchors.centerIn: parent
        running: page.viewModel.loading
        visible: running
    }

    EmptyState {
        objectName: "fbEmptyState"
        anchors.centerIn: parent
        visible: !page.viewModel.loading && page.viewModel.entries.length === 0
        icon: "folder"
        title: Texts.fbEmpty
    }

    ListView {
        id: list
        objectName: "fbList"
        anchors.fill: parent
        visible: !page.viewModel.loading
        clip: true
        focus: true
        model: page.viewModel.entries
        ScrollBar.vertical: ScrollBar {}
        // Keys the listing does not use (Delete with nothing selected) go on.
        Keys.onPressed: event => {
            event.accepted = page.viewModel.listKey(event.key, event.modifiers, event.isAutoRepeat)
        }

        // Qt 6.4's qmllint does not see this file's ids inside a delegate.
        // qmllint disable unqualified
        delegate: ListRow {
            id: row
            required property var modelData
            objectName: "fbRow_" + modelData.name
            width: ListView.view.width
            title: modelData.name
            subtitle: modelData.size
            highlighted: modelData.selected
            leading: Icon {
                name: row.modelData.folder ? "folder" : "file"
                color: row.modelData.folder ? Theme.primaryText : Theme.foregroundMuted
            }
            onClicked: page.viewModel.entryTap(page, modelData.path, 0)
            onPressAndHold: page.viewModel.toggleSelected(modelData.path)

            ToolButton {
                objectName: "fbRowMenu"
                Accessible.name: row.modelData.name
                contentItem: Icon { name: "more"; color: Theme.foregroundMuted }
                onClicked: menu.popup()
            }

            Menu {
                id: menu
                MenuItem {
                    text: Texts.premiumRename
                    visible: !page.viewModel.inTrash
                    height: visible ? implicitHeight : 0
                    onTriggered: page.askName(Texts.premiumRename, Texts.fbNameHint, row.modelData.name,
                                              name => page.viewModel.rename(row.modelData.path, name))
                }
                MenuItem {
                    text: Texts.fbMoveHere
                    visible: !page.viewModel.inTrash
                    height: visible ? implicitHeight : 0
                    onTriggered: page.pickFolder(1, Texts.fbMoveHere,
                                                 dir => page.viewModel.moveEntry(row.modelData.path, dir))
                }
                MenuItem {
                    text: Texts.miscCopy
                    onTriggered: page.viewModel.copyToClipboard([row.modelData.path])
                }
                MenuItem {
                    text: Texts.fbOpenInSystem
                    onTriggered: page.viewModel.openInSystem(row.modelData.path)
                }
                MenuItem {
                    text: Texts.fbShowSize
                    onTriggered: {
                        sizeDialog.title = row.modelData.name
                        sizeDialog.text = Texts.fbSizeCalculating
                        sizeDialog.open()
                        page.viewModel.measure(row.modelData.path)
                    }
                }
                MenuItem {
                    text: Texts.fbRestore
                    visible: page.viewModel.inTrash
                    height: visible ? implicitHeight : 0
                    onTriggered: page.viewModel.restore([row.modelData.path])
                }
                MenuItem {
                    text: page.viewModel.inTrash ? Texts.fbDeleteForever : Texts.commonDelete
                    onTriggered: {
                        const name = row.modelData.name
                        const path = row.modelData.path
                        if (page.viewModel.inTrash)
                            page.confirmThen(Texts.fbDeleteForeverConfirm(name), Texts.fbDeleteForever,
                                             () => page.viewModel.deleteForever([path]))
                        else
                            page.confirmThen(row.modelData.folder ? Texts.fbDeleteFolderConfirm(name)
                                                                  : Texts.serversDeleteConfirm(name),
                                             Texts.commonDelete, () => page.viewModel.deleteEntries([path]))
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    Row {
        objectName: "fbSelectionBar"
        visible: page.viewModel.selectedPaths.length > 0
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.spacingL
        spacing: Theme.spacingS
        Button {
            objectName: "fbMoveSelected"
            text: Texts.fbMoveHere
            visible: !page.viewModel.inTrash
            onClicked: page.pickFolder(page.viewModel.selectedPaths.length, Texts.fbMoveHere,
                                       dir => page.viewModel.transferSelected(dir, true))
        }
        Button {
            objectName: "fbCopySelected"
            text: Texts.miscCopy
            visible: !page.viewModel.inTrash
            onClicked: page.pickFolder(page.viewModel.selectedPaths.length, Texts.miscCopy,
                                       dir => page.viewModel.transferSelected(dir, false))
        }
        Button {
            objectName: "fbShareSelected"
            text: Texts.fbShare
            visible: !page.viewModel.inTrash
            onClicked: page.viewModel.shareSelected()
        }
        Button {
            objectName: "fbDeleteSelected"
            text: Texts.commonDelete
            onClicked: page.confirmDeleteSelected()
        }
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
        visible: !page.viewModel.inTrash
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        width: 56
        height: 56
        highlighted: true
        Material.accent: Theme.primary
        Accessible.name: Texts.fbAddFiles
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

    Component.onCompleted: page.viewModel.start()
}
