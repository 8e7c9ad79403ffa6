// The share sheet of one folder: its title, the view-only switch (the
// server's flag at the root, the link's elsewhere), then either the hint
// and "Open link access", or the link with "Refresh link" and "Close
// access"; under it the links of the folders below. Made and awaited by
// showFolderShareSheet (C++), which hands it the model:
//   co_await showFolderShareSheet(page, fileServers, folderPath, &screen_);
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

BottomSheet {
    id: sheet
    objectName: "folderShareSheet"

    required property FolderShareSheetModel model

    Connections {
        target: sheet.model
        function onFinished() { sheet.close() }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component IconTextButton: Button {
        id: button
        property string iconName
        property color tint: Theme.primaryText
        // The symbol and the text together, centred however wide the button.
        contentItem: Item {
            implicitWidth: row.implicitWidth
            implicitHeight: row.implicitHeight
            RowLayout {
                id: row
                anchors.centerIn: parent
                spacing: Theme.spacingS
                Icon {
                    implicitWidth: 18
                    implicitHeight: 18
                    name: button.iconName
                    color: button.highlighted ? Theme.textOnPrimary : button.tint
                }
                Label {
                    text: button.text
                    textFormat: Text.PlainText
                    font: button.font
                    color: button.highlighted ? Theme.textOnPrimary : button.tint
                }
            }
        }
    }
    // qmllint enable unqualified

    ColumnLayout {
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingS

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingM
            Icon {
                implicitWidth: 24
                implicitHeight: 24
                name: "folder"
                color: Theme.primaryText
            }
            Label {
                objectName: "shareSheetTitle"
                Layout.fillWidth: true
                text: sheet.model.title
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: Theme.title
                color: Theme.foreground
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: sheet.model.showReadOnly
            spacing: 0
            Icon {
                objectName: "shareReadOnlyIcon"
                implicitWidth: 24
                implicitHeight: 24
                name: sheet.model.readOnly ? "eye" : "edit"
                color: Theme.foregroundMuted
            }
            SwitchRow {
                objectName: "shareReadOnlySwitch"
                Layout.fillWidth: true
                enabled: !sheet.model.busy
                title: Texts.fsReadOnlyTitle
                description: Texts.fsReadOnlyDesc
                switchedOn: sheet.model.readOnly
                onToggled: value => sheet.model.setReadOnly(value)
            }
        }

        Label {
            objectName: "shareSheetHint"
            Layout.fillWidth: true
            visible: !sheet.model.hasShare
            text: sheet.model.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.foregroundMuted
        }
        IconTextButton {
            objectName: "shareOpenButton"
            Layout.fillWidth: true
            visible: !sheet.model.hasShare
            enabled: !sheet.model.busy
            highlighted: true
            iconName: "link"
            text: Texts.fsLinkOpen
            onClicked: sheet.model.openLink()
        }

        ShareLinkView {
            objectName: "shareSheetLink"
            Layout.fillWidth: true
            visible: sheet.model.hasShare
            link: sheet.model.link
            actions: sheet.model
        }
        RowLayout {
            Layout.fillWidth: true
            visible: sheet.model.hasShare
            IconTextButton {
                objectName: "shareRefreshButton"
                flat: true
                enabled: !sheet.model.busy
                iconName: "refresh"
                text: Texts.fsLinkRefresh
                onClicked: sheet.model.refreshLink()
            }
            Item { Layout.fillWidth: true }
            IconTextButton {
                objectName: "shareCloseButton"
                flat: true
                enabled: !sheet.model.busy
                iconName: "linkOff"
                tint: Theme.error
                text: Texts.fsLinkClose
                onClicked: sheet.model.closeLink()
            }
        }

        RowLayout {
            objectName: "shareBelowTile"
            Layout.fillWidth: true
            visible: sheet.model.below.length > 0
            spacing: 0
            Icon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Theme.spacingM
                implicitWidth: 24
                implicitHeight: 24
                name: "folderCopy"
                color: Theme.foregroundMuted
            }
            ExpandableTile {
                Layout.fillWidth: true
                title: Texts.fsLinkSubfolderLinks
                subtitle: Texts.fsLinkSubfolderCount(sheet.model.below.length)
                // Qt 6.4's qmllint does not see this file's ids inside a delegate.
                // qmllint disable unqualified
                Repeater {
                    model: sheet.model.below
                    ShareLinkView {
                        required property var modelData
                        width: parent ? parent.width : 0
                        link: modelData
                        actions: sheet.model
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    ScreenOutlet {
        objectName: "shareSheetSnackBar"
        parent: sheet.contentItem
        channel: sheet.model.screen
        holding: sheet.opened
    }
}
