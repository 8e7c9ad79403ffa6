// The viewer's page for a video or audio file: on black, a large play
// (or note) button above the name. Pressing it asks for the player.
//   PlayPage { name: "clip.mp4"; iconName: "playCircle"; onPlayRequested: showPlayer() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Rectangle {
    id: root
    objectName: "playPage"

    property string name
    property string iconName: "playCircle"

    signal playRequested()

    color: Theme.viewerBackground

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, Theme.formWidth)
        spacing: Theme.spacingM

        ToolButton {
            id: play
            objectName: "playButton"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 120
            implicitHeight: 120
            Accessible.name: root.name
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: 96
                    height: 96
                    name: root.iconName
                    color: Theme.viewerForeground
                }
            }
            onClicked: root.playRequested()
        }
        Label {
            objectName: "playName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.name
            color: Theme.viewerForeground
            font.pixelSize: Theme.bodyLarge
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            style: Text.Raised
            styleColor: Theme.viewerStrip
        }
    }
}
