// The folder browser's panel of every open folder link (the root's own
// included), folded in one tile; nothing while there are none. The page
// attaches the model once, so the QR dialog and the share sheet it opens
// show over the page:
//   Component.onCompleted: vm.shareLinks.attach(page)
//   ShareLinksPanel { Layout.fillWidth: true; model: vm.shareLinks }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

Pane {
    id: panel
    objectName: "shareLinksPanel"

    required property FolderShareLinksModel model

    visible: panel.model.links.length > 0
    padding: 0
    bottomPadding: Theme.spacingS
    Material.elevation: 1
    Material.accent: Theme.primary

    RowLayout {
        width: parent.width
        spacing: 0
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Theme.spacingM
            Layout.leftMargin: Theme.spacingL
            implicitWidth: 24
            implicitHeight: 24
            name: "link"
            color: Theme.primaryText
        }
        ExpandableTile {
            objectName: "shareLinksTile"
            Layout.fillWidth: true
            title: Texts.fsLinkSubfolderLinks
            subtitle: Texts.fsLinkSubfolderCount(panel.model.links.length)
            // Qt 6.4's qmllint does not see this file's ids inside a delegate.
            // qmllint disable unqualified
            Repeater {
                model: panel.model.links
                ShareLinkView {
                    required property var modelData
                    width: parent ? parent.width : 0
                    link: modelData
                    actions: panel.model
                }
            }
            // qmllint enable unqualified
        }
    }
}
