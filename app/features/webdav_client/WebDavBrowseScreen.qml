// The remote folder browser of one WebDAV connection as a full-window popup
// over a WebDavBrowseModel (`screen`): the bar (the connection's name and
// refresh, or in selection mode the count with save, share and delete), a progress
// line while a transfer runs, then a progress indicator while listing, the
// error with a retry, the empty text, or the rows (kind icon, name, size and
// date). Files dropped from other programs go up into the shown folder; the
// add button opens the capture sheet. Back (the bar, Escape) clears the
// selection, then goes up, and at the root closes the popup.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.WebDavClient

Popup {
    id: root
    objectName: "webDavBrowseScreen"

    property WebDavBrowseModel screen: null
    readonly property bool showsError: screen !== null && !screen.loading && screen.errorText.length > 0
    readonly property bool showsEmpty: screen !== null && !screen.loading && !showsError
                                       && screen.entries.length === 0

    signal answered(var value)

    // The gallery and the PDF viewer open over this screen.
    Component.onCompleted: {
        if (root.screen)
            root.screen.attach(root.contentItem)
    }

    function goBack() {
        if (!root.screen.onBack())
            root.close()
    }
    function askDelete(hrefs) {
        if (hrefs.length === 0)
            return
        deleteAsk.hrefs = hrefs
        deleteAsk.text = root.screen.deleteQuestion(hrefs)
        deleteAsk.open()
    }
    function showSize(entry) {
        sizeDialog.href = entry.href
        sizeDialog.title = entry.name
        sizeDialog.text = Texts.fbSizeCalculating
        sizeDialog.open()
        root.screen.measure(entry.href)
    }
    function askName(title, label, initial, then) {
        namePrompt.title = title
        namePrompt.label = label
        namePrompt.initialText = initial
        namePrompt.then = then
        namePrompt.open()
    }
    function pickTarget(entry) {
        picker.entry = entry
        picker.stack = [root.screen.rootUrl]
        picker.open()
        picker.listTop()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose

    background: Rectangle { color: Theme.surface }
    // A popup sits in the window's overlay, outside the page tree whose
    // theme it would inherit.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary

    Connections {
        target: root.screen
        function onDeleteSelectedRequested() { root.askDelete(root.screen.selectedHrefs) }
        function onSizeReady(href, sizeText, files, folder) {
            if (href === sizeDialog.href)
                sizeDialog.text = folder ? Texts.fbFolderSizeValue(sizeText, files) : Texts.fbSizeValue(sizeText)
        }
        function onPickerListed(folderUrl, folders) {
            if (picker.stack.length > 0 && folderUrl === picker.stack[picker.stack.length - 1]) {
                picker.folders = folders
                picker.pending = false
            }
        }
    }

    contentItem: FocusScope {
        id: body
        focus: true
        Keys.onEscapePressed: root.goBack()
        Keys.onPressed: event => {
            event.accepted = root.screen.listKey(event.key, event.modifiers, event.isAutoRepeat)
        }

        AppBar {
            id: bar
            objectName: "webDavBrowseBar"
            anchors.left: parent.left
            anchors.right: parent.right
            reserveAccountButton: false
            backObjectName: "webDavBrowseBack"
            titleObjectName: "webDavBrowseTitle"
            canGoBack: true
            backIcon: root.screen.selectionMode ? "close" : "back"
            title: root.screen.selectionMode ? String(root.screen.selectedCount) : root.screen.title
            onBack: root.goBack()

            AppBarAction {
                objectName: "webDavBrowseRefresh"
                visible: !root.screen.selectionMode
                enabled: !root.screen.loading
                iconName: "refresh"
                tip: Texts.homeRefresh
                onClicked: root.screen.refresh()
            }
            AppBarAction {
                objectName: "webDavBrowseSave"
                visible: root.screen.selectionMode
                enabled: !root.screen.busy && root.screen.selectedCount > 0
                iconName: "download"
                tip: Texts.premiumSave
                onClicked: saveWhere.open()
            }
            AppBarAction {
                objectName: "webDavBrowseShare"
                visible: root.screen.selectionMode
                enabled: !root.screen.busy && root.screen.selectionHasFiles
                iconName: "share"
                tip: Texts.fbShare
                onClicked: root.screen.shareSelected()
            }
            AppBarAction {
                objectName: "webDavBrowseDelete"
                visible: root.screen.selectionMode
                enabled: !root.screen.busy && root.screen.selectedCount > 0
                iconName: "delete"
                tip: Texts.commonDelete
                onClicked: root.askDelete(root.screen.selectedHrefs)
            }
        }

        ProgressBar {
            objectName: "webDavBrowseBusy"
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 2
            indeterminate: true
            visible: root.screen.busy
        }

        FileDropTarget {
            id: drop
            objectName: "webDavBrowseDrop"
            anchors.top: bar.bottom
            anchors.topMargin: 2
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            acceptsFiles: !root.screen.loading && !root.showsError
            onFilesDropped: paths => root.screen.dropFiles(paths)

            BusyIndicator {
                objectName: "webDavBrowseLoading"
                anchors.centerIn: parent
                running: visible
                visible: root.screen.loading
            }

            Column {
                objectName: "webDavBrowseError"
                visible: root.showsError
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spacingL, Theme.readingWidth)
                spacing: Theme.spacingM
                Icon {
                    name: "error"
                    width: 56
                    height: 56
                    color: Theme.error
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    objectName: "webDavBrowseErrorText"
                    width: parent.width
                    text: root.screen.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.foreground
                }
                Button {
                    objectName: "webDavBrowseRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    highlighted: true
                    Material.accent: Theme.primary
                    text: Texts.homeRefresh
                    icon.width: 0
                    onClicked: root.screen.refresh()
                }
            }

            ListView {
                id: list
                objectName: "webDavBrowseList"
                anchors.fill: parent
                visible: !root.screen.loading && !root.showsError
                clip: true
                model: root.screen.entries
                bottomMargin: 88
                ScrollBar.vertical: ScrollBar {}

                // Qt 6.4's qmllint does not see this file's ids inside a delegate.
                // qmllint disable unqualified
                header: Item {
                    width: ListView.view.width
                    height: root.showsEmpty ? 120 + emptyText.height : 0
                    Label {
                        id: emptyText
                        objectName: "webDavBrowseEmpty"
                        visible: root.showsEmpty
                        y: 120
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.wcEmptyFolder
                        color: Theme.foregroundMuted
                    }
                }

                // A file row drags out to other programs: the file is
                // downloaded when the drag starts, and no drag happens when
                // that fails.
                delegate: FileDragSource {
                    id: rowDrag
                    required property var modelData
                    readonly property bool selected: root.screen.selectedHrefs.indexOf(modelData.href) >= 0
                    objectName: "webDavRowDrag_" + modelData.index
                    width: ListView.view.width
                    height: row.height
                    fetchesPaths: true
                    dragEnabled: !modelData.isDir && !root.screen.selectionMode
                    onPathsWanted: root.screen.prepareDrag(modelData.href)
                    // In the list's content, where the band's points are.
                    onXChanged: report()
                    onYChanged: report()
                    onHeightChanged: report()
                    Component.onCompleted: report()
                    Component.onDestruction: root.screen.removeTile(modelData.index)
                    function report() {
                        root.screen.setTileRect(modelData.index, Qt.rect(x, y, width, height))
                    }
                    Connections {
                        target: root.screen
                        function onDragFileReady(href, path) {
                            if (href === rowDrag.modelData.href)
                                rowDrag.offer(path.length > 0 ? [path] : [])
                        }
                    }

                    ListRow {
                        id: row
                        readonly property var modelData: rowDrag.modelData
                        objectName: "webDavRow_" + modelData.index
                        width: parent.width
                        title: modelData.name
                        subtitle: [modelData.sizeText, modelData.dateText].filter(s => s.length > 0).join("  ·  ")
                        chevron: modelData.isDir && !root.screen.selectionMode
                        highlighted: rowDrag.selected
                        leading: Icon {
                            name: root.screen.selectionMode ? (rowDrag.selected ? "check" : "plusCircle")
                                                            : row.modelData.icon
                            color: row.modelData.isDir || rowDrag.selected ? Theme.primaryText
                                                                                 : Theme.foregroundMuted
                        }
                        onClicked: root.screen.entryTap(modelData.href, 0)
                        onPressAndHold: root.screen.startSelection(modelData.href)
    
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: menu.popup()
                        }
                        TapHandler {
                            acceptedModifiers: Qt.ControlModifier
                            onTapped: root.screen.entryTap(row.modelData.href, Qt.ControlModifier)
                        }
    
                        ToolButton {
                            objectName: "webDavRowMenu_" + row.modelData.index
                            visible: !root.screen.selectionMode
                            Accessible.name: row.modelData.name
                            contentItem: Icon { name: "more"; color: Theme.foregroundMuted }
                            onClicked: menu.popup()
                        }
    
                        Menu {
                            id: menu
                            objectName: "webDavRowMenu"
                            MenuItem {
                                text: Texts.fbOpenInSystem
                                visible: !row.modelData.isDir
                                height: visible ? implicitHeight : 0
                                onTriggered: root.screen.openInSystem(row.modelData.href)
                            }
                            MenuItem {
                                text: Texts.trayMenuOpen
                                onTriggered: root.screen.openEntry(row.modelData.href)
                            }
                            MenuItem {
                                text: Texts.fbShowSize
                                onTriggered: root.showSize(row.modelData)
                            }
                            MenuItem {
                                text: Texts.premiumRename
                                onTriggered: {
                                    const href = row.modelData.href
                                    root.askName(Texts.premiumRename, Texts.fbNameHint, row.modelData.name,
                                                 name => root.screen.rename(href, name))
                                }
                            }
                            MenuItem {
                                text: Texts.fbMoveTo
                                onTriggered: root.pickTarget(row.modelData)
                            }
                            MenuItem {
                                text: Texts.commonDelete
                                onTriggered: root.askDelete([row.modelData.href])
                            }
                        }
                    }
                }
                // qmllint enable unqualified

                BandArea {
                    parent: list.contentItem
                    view: list
                    viewModel: root.screen
                    onPressedHere: body.forceActiveFocus()
                    onMenuAsked: (x, y) => areaMenu.popup()
                }
                SelectionBand { objectName: "webDavBand"; parent: list.contentItem; viewModel: root.screen }
            }

            PullToRefresh {
                flickable: list
                // The centred indicator shows a reload; this one only a pull.
                refreshing: root.screen.loading && list.visible
                onRefresh: root.screen.refresh()
            }
        }

        RoundButton {
            objectName: "webDavBrowseAdd"
            visible: !root.screen.selectionMode
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spacingL
            anchors.bottomMargin: Theme.spacingL + (snackBar.shown ? 64 : 0)
            width: 56
            height: 56
            highlighted: true
            Material.accent: Theme.primary
            Accessible.name: Texts.wcUploadFile
            ToolTip.visible: hovered
            ToolTip.text: Texts.wcUploadFile
            contentItem: Icon { name: "add"; color: Theme.textOnPrimary }
            onClicked: captureSheet.open()
        }

        ScreenOutlet {
            id: snackBar
            objectName: "webDavBrowseSnackBar"
            channel: root.screen.screen
        }
    }

    Menu {
        id: areaMenu
        MenuItem { text: Texts.wcPaste; onTriggered: root.screen.paste() }
        MenuItem {
            text: Texts.fbNewFolder
            onTriggered: root.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "", name => root.screen.newFolder(name))
        }
    }

    BottomSheet {
        id: captureSheet
        objectName: "webDavCaptureSheet"
        title: Texts.wcUploadFile
        // qmllint disable unqualified
        component SheetRow: ItemDelegate {
            id: sheetRow
            required property string iconName
            required property string value
            width: parent ? parent.width : 0
            icon.width: 0
            contentItem: Row {
                spacing: Theme.spacingM
                Icon {
                    name: sheetRow.iconName
                    width: 24
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.foregroundMuted
                }
                Label { text: sheetRow.text; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: captureSheet.answer(sheetRow.value)
        }
        // qmllint enable unqualified
        SheetRow { text: Texts.fbNewFolder; iconName: "folder"; value: "newfolder" }
        SheetRow { text: Texts.wcUploadFile; iconName: "file"; value: "file" }
        SheetRow { text: Texts.wcPaste; iconName: "clipboard"; value: "paste" }
        SheetRow { text: Texts.cameraTitle; iconName: "camera"; value: "photo" }
        SheetRow { text: Texts.wcCreateUrlLink; iconName: "link"; value: "urllink" }
        SheetRow { text: Texts.fbTextNote; iconName: "note"; value: "textnote" }
        SheetRow { text: Texts.wcVoiceRecord; iconName: "mic"; value: "voice" }
        onAnswered: value => {
            switch (value) {
            case "newfolder":
                root.askName(Texts.fbNewFolder, Texts.fbNewFolderName, "", name => root.screen.newFolder(name))
                break
            case "file": root.screen.uploadFiles(); break
            case "paste": root.screen.paste(); break
            case "photo": root.screen.takePhotos(); break
            case "urllink": root.screen.createUrlLink(); break
            case "textnote": root.screen.createTextNote(); break
            case "voice": root.screen.recordVoice(); break
            }
        }
    }

    BottomSheet {
        id: saveWhere
        objectName: "webDavSaveWhere"
        title: Texts.wcSaveWhere
        ListRow {
            objectName: "webDavSaveDownloads"
            width: parent ? parent.width : 0
            title: Texts.wcSaveDownloads
            subtitle: root.screen.downloadsDir
            leading: Icon { name: "download"; color: Theme.foregroundMuted }
            onClicked: saveWhere.answer("downloads")
        }
        ListRow {
            objectName: "webDavSaveChoose"
            width: parent ? parent.width : 0
            title: Texts.wcSaveChoose
            leading: Icon { name: "folder"; color: Theme.foregroundMuted }
            onClicked: saveWhere.answer("pick")
        }
        onAnswered: value => root.screen.saveSelected(value === "pick")
    }

    ModalDialog {
        id: deleteAsk
        objectName: "webDavDeleteAsk"
        property var hrefs: []
        cancelText: Texts.commonCancel
        confirmText: Texts.commonDelete
        destructive: true
        onAnswered: value => {
            if (value)
                root.screen.deleteEntries(deleteAsk.hrefs)
        }
    }

    ModalDialog {
        id: sizeDialog
        objectName: "webDavSizeDialog"
        property string href
        confirmText: Texts.commonOk
    }

    TextPromptDialog {
        id: namePrompt
        objectName: "webDavNamePrompt"
        property var then: null
        submitOnEnter: true
        onAnswered: value => {
            if (namePrompt.then && value !== undefined && value !== null)
                namePrompt.then(value)
        }
    }

    DialogBase {
        id: picker
        objectName: "webDavMovePicker"
        title: Texts.fbMoveTo
        property var entry: null
        property var stack: []
        property var folders: []
        property bool pending: true
        function listTop() {
            picker.pending = true
            picker.folders = []
            root.screen.listPickerFolder(picker.stack[picker.stack.length - 1])
        }
        function push(href) {
            picker.stack = picker.stack.concat([href.endsWith("/") ? href : href + "/"])
            picker.listTop()
        }
        function pop() {
            picker.stack = picker.stack.slice(0, picker.stack.length - 1)
            picker.listTop()
        }
        contentItem: Item {
            implicitWidth: 400
            implicitHeight: 320
            // qmllint disable unqualified
            ListView {
                id: pickerList
                anchors.fill: parent
                clip: true
                visible: !picker.pending
                model: picker.folders
                header: ItemDelegate {
                    visible: picker.stack.length > 1
                    height: visible ? implicitHeight : 0
                    width: ListView.view.width
                    text: "…"
                    onClicked: picker.pop()
                }
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view.width
                    text: modelData.name
                    onClicked: picker.push(modelData.href)
                }
            }
            // qmllint enable unqualified
            Label {
                anchors.centerIn: parent
                visible: !picker.pending && picker.folders.length === 0
                text: "—"
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: picker.pending
                running: visible
            }
        }
        footer: DialogButtonBox {
            Button {
                text: Texts.commonCancel
                flat: true
                onClicked: picker.close()
            }
            Button {
                objectName: "webDavMoveHere"
                text: Texts.fbMoveHere
                flat: true
                onClicked: {
                    root.screen.moveEntry(picker.entry.href, picker.stack[picker.stack.length - 1])
                    picker.close()
                }
            }
        }
    }
}
