// The page of a route whose screen is not built yet: its title from the
// catalogue and a note that it is not available yet, in a frame. The route
// itself is a developer's word and is not shown (`location` keeps it for
// tests). A screen replaces the page by registering its route
// (app/screens.cpp).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Item {
    id: page
    objectName: "placeholderPage"

    property string titleKey
    property string location

    Rectangle {
        objectName: "placeholderFrame"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        height: column.implicitHeight + 64
        radius: 16
        color: "transparent"
        border.color: Theme.outline
        border.width: 1

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12

            Label {
                objectName: "placeholderTitle"
                width: parent.width
                text: Texts[page.titleKey] !== undefined ? Texts[page.titleKey] : page.titleKey
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.foreground
            }
            Label {
                objectName: "placeholderNote"
                width: parent.width
                text: Texts.navScreenPending
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.foregroundMuted
            }
        }
    }
}
