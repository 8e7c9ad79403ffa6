// The destination-folder picker over the whole window: the subfolders of
// the folder shown (never above the root), a tap going down, the back arrow
// up (the close button at the root), a new folder, and the confirm button
// and check mark that answer the folder shown through `answered`. Closing
// it any other way answers nothing, so C++ awaits it with askDialog:
//   co_await askDialog(page, QUrl("qrc:/Quillon/FolderBrowser/SharePickFolderPage.qml"),
//                      {{"rootPath", root}, {"itemCount", n}, {"showHidden", false}});
//   SharePickFolderPage { id: picker; onAnswered: dir => vm.moveEntry(path, dir) }
//   picker.openAt(root, count, showHidden, Texts.fbMoveHere)
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.FolderBrowser

Popup {
    id: picker
    objectName: "sharePickFolderPage"

    property string rootPath
    property int itemCount: 1
    property bool showHidden: false
    property string confirmLabel
    readonly property string confirmText: confirmLabel.length > 0 ? confirmLabel : Texts.sharePickSaveHere
    readonly property SharePickFolderModel viewModel: SharePickFolderModel {}

    signal answered(var value)

    function openAt(root, count, hidden, label) {
        picker.rootPath = root
        picker.itemCount = count
        picker.showHidden = hidden
        picker.confirmLabel = label || ""
        picker.open()
    }
    function choose() {
        const dir = picker.viewModel.dir
        picker.answered(dir)
        picker.close()
    }

    // Every opening starts at the root.
    onAboutToShow: picker.viewModel.open(picker.rootPath, picker.showHidden)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // A popup sits in the window's overlay, outside the page tree whose
    // theme it would inherit.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    background: Rectangle { color: Theme.surface }

    contentItem: Page {
        background: null

        header: AppBar {
            objectName: "sharePickBar"
            title: Texts.sharePickTitle
            backObjectName: "sharePickBack"
            backIcon: picker.viewModel.atRoot ? "close" : "back"
            // The leading button goes up; at the root it closes the page.
            canGoBack: true
            onBack: {
                if (picker.viewModel.atRoot)
                    picker.close()
                else
                    picker.viewModel.up()
            }
            AppBarAction {
                objectName: "sharePickConfirmAction"
                iconName: "check"
                tip: picker.confirmText
                onClicked: picker.choose()
            }
            AppBarAction {
                objectName: "sharePickNewFolder"
                iconName: "add"
                tip: Texts.fbNewFolder
                onClicked: namePrompt.open()
            }
        }

        Label {
            id: subtitle
            objectName: "sharePickSubtitle"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
            text: Texts.sharePickCount(picker.itemCount) + " · " + Texts.helpFolderTitle
                  + (picker.viewModel.crumbPath.length > 0 ? " / " + picker.viewModel.crumbPath : "")
        }

        BusyIndicator {
            anchors.centerIn: parent
            running: picker.viewModel.loading
            visible: running
        }

        EmptyState {
            objectName: "sharePickEmpty"
            anchors.centerIn: parent
            visible: !picker.viewModel.loading && picker.viewModel.folders.length === 0
            icon: "folder"
            title: Texts.sharePickEmpty
        }

        ListView {
            objectName: "sharePickList"
            anchors.top: subtitle.bottom
            anchors.topMargin: Theme.spacingS
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: saveButton.top
            clip: true
            visible: !picker.viewModel.loading
            model: picker.viewModel.folders
            // Qt 6.4's qmllint does not see this file's ids inside a delegate.
            // qmllint disable unqualified
            delegate: ListRow {
                required property string modelData
                objectName: "sharePickRow_" + modelData
                width: ListView.view.width
                title: modelData
                chevron: true
                leading: Icon { name: "folder"; color: Theme.primaryText }
                onClicked: picker.viewModel.enter(modelData)
            }
            // qmllint enable unqualified
        }

        Button {
            id: saveButton
            objectName: "sharePickSave"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: Theme.spacingL
            width: Math.min(parent.width - 2 * Theme.spacingL, Theme.formWidth)
            highlighted: true
            text: picker.confirmText
            onClicked: picker.choose()
        }

        ScreenOutlet {
            channel: picker.viewModel.screen
        }
    }

    TextPromptDialog {
        id: namePrompt
        objectName: "sharePickNamePrompt"
        title: Texts.fbNewFolder
        label: Texts.fbNewFolderName
        okText: Texts.wcCreate
        submitOnEnter: true
        onAnswered: value => {
            if (value !== undefined)
                picker.viewModel.newFolder(value)
        }
    }
}
