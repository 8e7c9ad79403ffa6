// The viewer's page for a file it cannot show: a large file icon, the name
// and "Open", which hands the file to the desktop's default program.
//   NoPreviewPage { name: "data.bin"; onOpenRequested: viewer.open(path) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Rectangle {
    id: root
    objectName: "noPreviewPage"

    property string name

    signal openRequested()

    color: Theme.viewerBackground

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, Theme.formWidth)
        spacing: Theme.spacingL

        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            name: "file"
            color: Theme.viewerDimForeground
        }
        Label {
            objectName: "noPreviewName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.name
            color: Theme.viewerForeground
            font.pixelSize: Theme.bodyLarge
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Button {
            id: openButton
            objectName: "noPreviewOpen"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            Material.theme: Material.Light
            Material.accent: Theme.primary
            text: Texts.trayMenuOpen
            icon.width: 20
            icon.height: 20
            contentItem: Row {
                spacing: Theme.spacingS
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: "openInNew"
                    color: Theme.textOnPrimary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: openButton.text
                    color: Theme.textOnPrimary
                    font.pixelSize: Theme.label
                    font.weight: Font.Medium
                }
            }
            onClicked: root.openRequested()
        }
    }
}
