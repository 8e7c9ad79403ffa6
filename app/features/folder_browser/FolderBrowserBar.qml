// The folder browser's app bar: outside a selection the folder's title
// (the folder's name, "My folder" at the root) with the view switch, new
// folder, desktop shortcut, open folder and share link; in a selection its
// count with a close button and the selection's actions (in the trash
// restore and delete for good, elsewhere the actions menu). What needs a
// question goes to the page.
//   header: FolderBrowserBar { viewModel: page.viewModel; onNewFolderAsked: ... }
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.FolderBrowser

AppBar {
    id: bar

    required property FolderBrowserModel viewModel

    signal newFolderAsked()
    signal deleteForeverAsked()
    // The selection's actions menu, under `over`.
    signal actionsAsked(Item over, real x, real y)

    readonly property bool selecting: bar.viewModel.selectionMode
    readonly property bool hasRoot: bar.viewModel.rootPath.length > 0
    title: selecting ? String(bar.viewModel.selectedPaths.length)
                     : (bar.viewModel.atRoot ? Texts.helpFolderTitle : bar.viewModel.title)
    canGoBack: selecting || !bar.viewModel.atRoot || Navigator.canGoBack
    backIcon: selecting ? "close" : "back"
    onBack: {
        if (bar.selecting)
            bar.viewModel.clearSelection()
        else if (!bar.viewModel.onBack())
            Navigator.pop()
    }

    // The selection's actions: in the trash restore and delete for good,
    // elsewhere the actions menu.
    AppBarAction {
        objectName: "fbRestoreSelected"
        visible: bar.selecting && bar.viewModel.inTrash
        iconName: "restart"
        tip: Texts.fbRestore
        onClicked: bar.viewModel.restore(bar.viewModel.selectedPaths)
    }
    AppBarAction {
        objectName: "fbDeleteForeverSelected"
        visible: bar.selecting && bar.viewModel.inTrash
        iconName: "delete"
        tip: Texts.fbDeleteForever
        onClicked: bar.deleteForeverAsked()
    }
    ToolButton {
        id: actionsButton
        objectName: "fbSelectionActions"
        visible: bar.selecting && !bar.viewModel.inTrash
        focusPolicy: Qt.TabFocus
        Accessible.name: Texts.serversActions
        ToolTip.visible: hovered
        ToolTip.text: Texts.serversActions
        contentItem: Row {
            spacing: Theme.spacingXs
            Icon { width: 22; height: 22; anchors.verticalCenter: parent.verticalCenter; name: "more"; color: Theme.foreground }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 160)
                text: Texts.serversActions
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
        }
        onClicked: bar.actionsAsked(actionsButton, 0, actionsButton.height)
    }

    // The folder's actions.
    AppBarAction {
        objectName: "fbViewToggle"
        visible: !bar.selecting
        iconName: bar.viewModel.gridView ? "viewList" : "apps"
        tip: bar.viewModel.gridView ? Texts.fbViewList : Texts.fbViewGrid
        onClicked: bar.viewModel.toggleView()
    }
    AppBarAction {
        objectName: "fbNewFolderAction"
        visible: !bar.selecting
        enabled: bar.hasRoot
        iconName: "add"
        tip: Texts.fbNewFolder
        onClicked: bar.newFolderAsked()
    }
    AppBarAction {
        objectName: "fbShortcutAction"
        visible: !bar.selecting
        enabled: bar.hasRoot
        iconName: "desktop"
        tip: Texts.fbCreateDesktopShortcut
        onClicked: bar.viewModel.createDesktopShortcut()
    }
    ToolButton {
        objectName: "fbOpenFolderAction"
        visible: !bar.selecting
        enabled: bar.hasRoot
        focusPolicy: Qt.TabFocus
        Accessible.name: Texts.fbOpenFolder
        contentItem: Row {
            spacing: Theme.spacingXs
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.fbOpenFolder
                textFormat: Text.PlainText
                color: parent.parent.enabled ? Theme.foreground : Theme.outline
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 21
                height: 21
                name: "folderOpen"
                color: parent.parent.enabled ? Theme.foreground : Theme.outline
            }
        }
        onClicked: bar.viewModel.openCurrentDirInSystem()
    }
    AppBarAction {
        objectName: "fbShareFolderAction"
        visible: !bar.selecting
        enabled: bar.hasRoot
        iconName: "link"
        tip: Texts.fsLinkShareFolder
        onClicked: bar.viewModel.shareSheetRequested(bar.viewModel.currentDir)
    }
}
