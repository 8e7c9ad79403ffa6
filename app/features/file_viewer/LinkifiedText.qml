// Selectable monospace text in which every http or https address is a link
// (#66D9FF, hand cursor) that emits `linkActivated`; a right click offers
// copy and select-all with the toolkit's own labels.
//   LinkifiedText { width: parent.width; text: loader.text; onLinkActivated: url => opener.open(url) }
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.FileViewer

Item {
    id: root

    property string text

    signal linkActivated(string url)

    implicitHeight: edit.implicitHeight

    // Qt's text-field menu labels ("&Copy"), without the mnemonic mark.
    function toolkitLabel(label) {
        return qsTranslate("QWidgetTextControl", label).replace(/&(?!&)/g, "")
    }

    TextEdit {
        id: edit
        objectName: "linkifiedEdit"
        width: root.width
        textFormat: TextEdit.RichText
        text: FileViewText.linkifiedHtml(root.text)
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        wrapMode: TextEdit.Wrap
        color: Qt.rgba(1, 1, 1, 0.7)
        selectionColor: Theme.textSelection
        selectedTextColor: "white"
        font.family: "monospace"
        font.pixelSize: Theme.bodySmall
        onLinkActivated: link => root.linkActivated(link)

        // Right clicks only: every other press goes on to the text.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            cursorShape: edit.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            onClicked: mouse => menu.popup(mouse.x, mouse.y)
        }
        Menu {
            id: menu
            objectName: "textMenu"
            MenuItem {
                objectName: "textMenuCopy"
                text: root.toolkitLabel("&Copy")
                enabled: edit.selectedText.length > 0
                onTriggered: edit.copy()
            }
            MenuItem {
                objectName: "textMenuSelectAll"
                text: root.toolkitLabel("Select All")
                onTriggered: edit.selectAll()
            }
        }
    }
}
