// The text panel of the text pages: black, the text with clickable links,
// scrollable, 16 units from every edge. For an Internet shortcut (.url)
// whose URL= line gives an address, a filled button at the top left opens
// it. Links go out through `openLink`.
//   TextFileBody { text: loader.text; name: loader.fileName; onOpenLink: url => linkOpener.open(url) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.FileViewer
import Quillon.Ui

Rectangle {
    id: root
    objectName: "textFileBody"

    property string text
    property string name
    readonly property string shortcutAddress: FileViewText.shortcutAddress(name, text)

    signal openLink(string url)

    color: "black"
    Material.theme: Material.Dark

    Button {
        id: openButton
        objectName: "openLinkButton"
        visible: root.shortcutAddress.length > 0
        x: 16
        y: 16
        highlighted: true
        // The dark theme lightens the accent until white text on it can
        // hardly be read: the button keeps the application's own green.
        Material.theme: Material.Light
        onClicked: root.openLink(root.shortcutAddress)
        contentItem: Row {
            spacing: 8
            OpenInNewIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                color: openButton.Material.primaryHighlightedTextColor
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.fbOpenLink
                textFormat: Text.PlainText
                font: openButton.font
                color: openButton.Material.primaryHighlightedTextColor
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "textScroll"
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
            top: openButton.visible ? openButton.bottom : parent.top
            margins: 16
        }
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { objectName: "textScrollBar" }

        LinkifiedText {
            id: body
            objectName: "bodyText"
            width: scroll.width
            text: root.text
            onLinkActivated: url => root.openLink(url)
        }
    }
}
